// The paired devices: loaded when the card appears, again every few seconds
// while a pairing code is live (so a phone that just paired shows up), and
// after a revoke; a dismiss answers with the new list itself. Why the last load
// failed is kept, for a list that has nothing else to show.
import { useCallback, useState } from 'react';
import { describeError, devices as fetchDevices, dismissDevice, revokeDevice, type Device, type PairOffer } from '../api/client';
import { PAIRED_DEVICES_POLL_MS } from '../shared/intervals';
import { pageTimers, usePoll, type Timers } from '../shared/usePoll';
import { useToasts } from '../shared/useToasts';

export interface DeviceOptions {
  timers?: Timers;
  /** Milliseconds since the epoch; the code's expiry is compared against it. */
  now?: () => number;
}

/** Whether `offer` may still be redeemed at `now`; an expiry that does not parse counts as passed. */
export function offerLive(offer: PairOffer, now: number): boolean {
  return now < Date.parse(offer.expires_at);
}

export function useDevices(offer: PairOffer | null, { timers = pageTimers, now = Date.now }: DeviceOptions = {}) {
  const toasts = useToasts();
  const [devices, setDevices] = useState<Device[] | null>(null);
  const [expired, setExpired] = useState<PairOffer | null>(null);
  const [failure, setFailure] = useState('');

  const load = useCallback(() => {
    fetchDevices().then(
      (list) => {
        setDevices(list);
        setFailure('');
      },
      (error: unknown) => setFailure(describeError(error)),
    );
  }, []);
  usePoll(load, null);
  const retry = useCallback(() => {
    setFailure('');
    load();
  }, [load]);
  usePoll(
    () => {
      if (offer === null) return;
      if (offerLive(offer, now())) load();
      else setExpired(offer);
    },
    PAIRED_DEVICES_POLL_MS,
    { active: offer !== null && expired !== offer, restartOn: [offer], timers },
  );

  const revoke = useCallback(
    (device: Device) =>
      revokeDevice(device.id).then(
        () => {
          toasts.success(`${device.name} revoked`);
          load();
        },
        toasts.failure,
      ),
    [load, toasts],
  );
  const dismiss = useCallback(
    (device: Device) =>
      dismissDevice(device.id).then(
        (list) => {
          setDevices(list);
          toasts.success(`${device.name} removed from the list`);
        },
        toasts.failure,
      ),
    [toasts],
  );

  return { devices, failure, retry, revoke, dismiss };
}

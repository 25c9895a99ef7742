// Pairing a phone from the desktop: a one-time code shown as a QR code, and
// the devices paired so far.
import type { CSSProperties, ReactNode } from 'react';
import { Button, Card } from 'antd';
import { DeviceList } from './DeviceList';
import { PairingCode } from './PairingCode';
import { useDevices, type DeviceOptions } from './useDevices';
import { usePairingCode } from './usePairingCode';
import './pairing.css';

export interface PairingCardProps {
  title: ReactNode;
  intro?: ReactNode;
  style?: CSSProperties;
  /** The device poll's timers and clock. */
  deviceOptions?: DeviceOptions;
}

export function PairingCard({ title, intro, style, deviceOptions }: PairingCardProps) {
  const { offer, starting, start } = usePairingCode();
  const { devices, failure, retry, revoke, dismiss } = useDevices(offer, deviceOptions);
  return (
    <Card title={title} style={style} className="corvela-pairing-card">
      {intro}
      <Button type="primary" loading={starting} onClick={start} className="corvela-pairing-start">
        {offer ? 'Show a new code' : 'Show pairing code'}
      </Button>
      {offer && <PairingCode offer={offer} />}
      <DeviceList devices={devices} failure={failure} onRetry={retry} onRevoke={revoke} onDismiss={dismiss} />
    </Card>
  );
}

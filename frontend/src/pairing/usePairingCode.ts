// The pairing code on show: none until asked for, then the latest one.
import { useCallback, useState } from 'react';
import { pairStart, type PairOffer } from '../api/client';
import { useToasts } from '../shared/useToasts';

export function usePairingCode() {
  const toasts = useToasts();
  const [offer, setOffer] = useState<PairOffer | null>(null);
  const [starting, setStarting] = useState(false);
  const start = useCallback(() => {
    setStarting(true);
    pairStart()
      .then(setOffer, toasts.failure)
      .finally(() => setStarting(false));
  }, [toasts]);
  return { offer, starting, start };
}

// The phone's half of pairing: redeem the code from the link for a token of its
// own. Pairing moves the phone to the board at once, so the news goes with it
// as a toast.
import { useCallback, useState } from 'react';
import { pairRedeem, storeToken } from '../api/client';
import { useToasts } from '../shared/useToasts';

export function usePairRedeem(code: string, onPaired: () => void) {
  const toasts = useToasts();
  const [redeeming, setRedeeming] = useState(false);
  const redeem = useCallback(
    (name: string) => {
      setRedeeming(true);
      pairRedeem(code, name.trim())
        .then(({ device_token }) => {
          storeToken(device_token);
          toasts.success('this device is paired');
          onPaired();
        }, toasts.failure)
        .finally(() => setRedeeming(false));
    },
    [code, onPaired, toasts],
  );
  return { redeeming, redeem };
}

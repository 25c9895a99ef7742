// This browser's device token: kept in local storage, tested against the API
// when saved.
import { useCallback, useState } from 'react';
import { listTickets, readToken, storeToken } from '../api/client';
import { useToasts } from '../shared/useToasts';

export function useToken(onSaved: () => void, onConnected: () => void) {
  const toasts = useToasts();
  const [token, setToken] = useState(readToken);
  const [testing, setTesting] = useState(false);

  const save = useCallback(() => {
    storeToken(token.trim());
    setTesting(true);
    listTickets()
      .then(
        () => {
          // Only a token the service takes counts as saved: the board then reads again what it asked without one.
          onSaved();
          toasts.success('connected');
          onConnected();
        },
        () => toasts.error('the API rejected that token'),
      )
      .finally(() => setTesting(false));
  }, [token, onSaved, onConnected, toasts]);

  const clear = useCallback(() => {
    storeToken('');
    setToken('');
    toasts.success('token cleared');
  }, [toasts]);

  return { token, setToken, testing, save, clear };
}

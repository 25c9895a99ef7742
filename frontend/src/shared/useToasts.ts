// The board's toasts. A failure is always worded by describeError, so the
// service's own `detail` is what the user reads whenever it sent one.
import { useContext, useMemo } from 'react';
import { describeError } from '../api/client';
import { ToastContext } from './toastContext';

export interface Toasts {
  /** An action failed. */
  failure(error: unknown): void;
  /** Something the board itself found wrong, in its own words. */
  error(text: string): void;
  /** A change went through; with a key, a later toast of that key replaces this one instead of stacking. */
  success(text: string, key?: string): void;
}

export function useToasts(): Toasts {
  const show = useContext(ToastContext);
  return useMemo(
    () => ({
      failure: (error) => show({ kind: 'error', text: describeError(error) }),
      error: (text) => show({ kind: 'error', text }),
      success: (text, key) => show({ kind: 'success', text, key }),
    }),
    [show],
  );
}

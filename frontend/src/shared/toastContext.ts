// Where the board's toasts go: the app frame provides the one outlet, so a
// screen raises toasts without knowing how (or whether yet) they are drawn.
import { createContext } from 'react';

export interface Toast {
  kind: 'error' | 'success';
  text: string;
  /** A later toast of the same key replaces this one instead of stacking. */
  key?: string;
}

export const ToastContext = createContext<(toast: Toast) => void>(() => undefined);

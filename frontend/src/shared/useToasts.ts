// The board's toasts. A failure is always worded by describeError, so the
// service's own `detail` is what the user reads whenever it sent one.
import { useMemo } from 'react';
import { App } from 'antd';
import { describeError } from '../api/client';

export interface Toasts {
  /** An action failed. */
  failure(error: unknown): void;
  /** Something the board itself found wrong, in its own words. */
  error(text: string): void;
  /** A change went through; with a key, a later toast of that key replaces this one instead of stacking. */
  success(text: string, key?: string): void;
}

export function useToasts(): Toasts {
  const { message } = App.useApp();
  return useMemo(
    () => ({
      failure: (error) => {
        message.error(describeError(error));
      },
      error: (text) => {
        message.error(text);
      },
      success: (text, key) => {
        message.success(key === undefined ? text : { content: text, key });
      },
    }),
    [message],
  );
}

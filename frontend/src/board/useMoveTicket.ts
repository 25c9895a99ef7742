// A move of a ticket to another status, from a drag or the "move" menu: one
// patch with only the status. A rejected move is shown with the service's reason.
import { useCallback } from 'react';
import { patchTicket } from '../api/client';
import { useToasts } from '../shared/useToasts';

/** Resolves true once the service accepted the move, after `onChanged` ran. */
export function useMoveTicket(onChanged: () => void): (id: number, status: string) => Promise<boolean> {
  const toasts = useToasts();
  return useCallback(
    async (id, status) => {
      try {
        await patchTicket(id, { status });
      } catch (error) {
        toasts.failure(error);
        return false;
      }
      onChanged();
      return true;
    },
    [toasts, onChanged],
  );
}

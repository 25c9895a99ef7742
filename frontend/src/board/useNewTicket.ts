// What the New ticket dialog asks of the service: repository suggestions at
// every opening, and the creation itself.
import { useEffect, useState } from 'react';
import { createTicket, repos, type NewTicket } from '../api/client';
import { useToasts } from '../shared/useToasts';

export function useNewTicket(open: boolean) {
  const toasts = useToasts();
  const [repoPaths, setRepoPaths] = useState<string[]>([]);

  useEffect(() => {
    // Without suggestions the field still takes any path.
    if (open) repos().then(setRepoPaths, () => setRepoPaths([]));
  }, [open]);

  /** Resolves true once the ticket exists; a failure is shown and leaves the form as it is. */
  const create = async (ticket: NewTicket): Promise<boolean> => {
    try {
      await createTicket(ticket);
      return true;
    } catch (error) {
      toasts.failure(error);
      return false;
    }
  };
  return { repoPaths, create };
}

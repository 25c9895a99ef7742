// What the New ticket dialog asks of the service: repository suggestions at
// every opening, and the creation itself.
import { useEffect, useState } from 'react';
import { createTicket, getSettings, repos, type NewTicket } from '../api/client';
import { useToasts } from '../shared/useToasts';

export function useNewTicket(open: boolean) {
  const toasts = useToasts();
  const [repoPaths, setRepoPaths] = useState<string[]>([]);
  const [workingDir, setWorkingDir] = useState('');

  useEffect(() => {
    if (!open) return;
    // Without suggestions the field still takes any path.
    repos().then(setRepoPaths, () => setRepoPaths([]));
    getSettings().then(
      (settings) => setWorkingDir(typeof settings.working_dir === 'string' ? settings.working_dir : ''),
      () => setWorkingDir(''),
    );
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
  return { repoPaths, placeholder: repoPlaceholder(repoPaths, workingDir), create };
}

/** An example path where this user's repositories are: beside the first one the
 * service found, else in the working directory of the settings, else in ~/code. */
export function repoPlaceholder(repoPaths: readonly string[], workingDir: string): string {
  const first = repoPaths[0];
  const slash = first ? first.replace(/\/+$/, '').lastIndexOf('/') : -1;
  const folder = slash > 0 ? first.slice(0, slash) : workingDir.trim().replace(/\/+$/, '') || '~/code';
  return `${folder}/my-project...`;
}

// Every change the drawer makes to a ticket, each sent as its own small
// request. A success is announced and the shell's list refreshed; a failure is
// shown, and the caller learns of it (false) so the view keeps what was typed.
import {
  addComment,
  deleteTicket,
  patchTicket,
  setDependencies,
  type TicketPatch,
} from '../api/client';
import { useToasts } from '../shared/useToasts';
import type { TicketDetailState } from './useTicketDetail';

export interface TicketActions {
  /** One changed field; the answer is merged into the shown ticket. */
  saveField(patch: TicketPatch): Promise<boolean>;
  saveInstructions(text: string): Promise<boolean>;
  saveDependencies(ids: number[]): Promise<boolean>;
  /** Stores the comment and, for a change request, then moves the ticket back to ready. */
  comment(text: string, requestChanges: boolean): Promise<boolean>;
  remove(): Promise<boolean>;
}

export function useTicketActions(
  ticketId: number,
  detail: Pick<TicketDetailState, 'applySaved' | 'reload' | 'markGone'>,
  onChanged: () => void,
  onClose: () => void,
): TicketActions {
  const toasts = useToasts();

  async function attempt<T>(request: () => Promise<T>, done: (answer: T) => void): Promise<boolean> {
    let answer: T;
    try {
      answer = await request();
    } catch (error) {
      toasts.failure(error);
      return false;
    }
    done(answer);
    onChanged();
    return true;
  }

  const reloadAfter = (text: string) => () => {
    toasts.success(text);
    detail.reload();
  };

  return {
    saveField: (patch) =>
      attempt(
        () => patchTicket(ticketId, patch),
        (updated) => {
          detail.applySaved(updated);
          // Quick successive saves replace one toast instead of stacking.
          toasts.success('saved', 'ticket-field-saved');
        },
      ),
    saveInstructions: (text) => attempt(() => patchTicket(ticketId, { instructions: text }), reloadAfter('instructions saved')),
    saveDependencies: (ids) => attempt(() => setDependencies(ticketId, ids), reloadAfter('dependencies saved')),
    comment: (text, requestChanges) =>
      attempt(
        async () => {
          await addComment(ticketId, text);
          if (requestChanges) await patchTicket(ticketId, { status: 'ready' });
        },
        () => detail.reload(),
      ),
    remove: () =>
      attempt(
        () => deleteTicket(ticketId),
        () => {
          toasts.success('ticket deleted');
          detail.markGone(ticketId);
          onClose();
        },
      ),
  };
}

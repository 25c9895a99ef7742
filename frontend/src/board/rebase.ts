import type { TicketSummary } from '../api/client';

export type RebaseState = 'none' | 'active' | 'failed';

/** Where a ticket stands with merge-conflict ("rebase") runs. */
export function rebaseState(ticket: Pick<TicketSummary, 'status' | 'pending_run_kind' | 'last_run_kind'>): RebaseState {
  if (ticket.pending_run_kind === 'rebase') return 'active';
  if (ticket.last_run_kind !== 'rebase') return 'none';
  if (ticket.status === 'in_progress') return 'active';
  if (ticket.status === 'blocked') return 'failed';
  return 'none';
}

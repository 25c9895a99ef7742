import type { TicketSummary } from '../api/client';
import { rebaseState } from './rebase';

const idList = (ids: readonly number[]) => ids.map((id) => `#${id}`).join(', ');

/** Ids of the tickets whose merge-conflict run is under way, and of those it failed on, in list order. */
export function mergeConflicts(tickets: readonly TicketSummary[]): { active: number[]; failed: number[] } {
  const active: number[] = [];
  const failed: number[] = [];
  for (const ticket of tickets) {
    const state = rebaseState(ticket);
    if (state === 'active') active.push(ticket.id);
    else if (state === 'failed') failed.push(ticket.id);
  }
  return { active, failed };
}

/** Whether any ticket's merge-conflict run is under way or failed: the banners have something to say. */
export const hasMergeConflicts = (tickets: readonly TicketSummary[]) => tickets.some((ticket) => rebaseState(ticket) !== 'none');

export function activeConflictText(ids: readonly number[]): string {
  if (ids.length === 1) return `Resolving merge conflicts on #${ids[0]} — main moved since this branch was cut.`;
  return `Resolving merge conflicts on ${ids.length} tickets (${idList(ids)}).`;
}

export function failedConflictText(ids: readonly number[]): string {
  if (ids.length === 1) return `#${ids[0]} needs manual conflict resolution.`;
  return `${ids.length} tickets (${idList(ids)}) need manual conflict resolution.`;
}

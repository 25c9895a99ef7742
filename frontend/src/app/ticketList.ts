// Keeps unchanged tickets (and an unchanged list) as the very same objects, so
// a poll that brings nothing new re-renders nothing.
import type { TicketSummary } from '../api/client';

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const aKeys = Object.keys(a);
  if (aKeys.length !== Object.keys(b).length) return false;
  for (const key of aKeys) {
    if (!Object.hasOwn(b, key)) return false;
    if (!sameValue((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key])) return false;
  }
  return true;
}

export function mergeTickets(previous: TicketSummary[], next: TicketSummary[]): TicketSummary[] {
  const byId = new Map<number, TicketSummary>();
  for (const ticket of previous) byId.set(ticket.id, ticket);
  let unchanged = previous.length === next.length;
  const merged = next.map((ticket, index) => {
    const before = byId.get(ticket.id);
    const kept = before !== undefined && sameValue(before, ticket) ? before : ticket;
    if (kept !== previous[index]) unchanged = false;
    return kept;
  });
  return unchanged ? previous : merged;
}

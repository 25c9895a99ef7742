// Keeps unchanged tickets (and an unchanged list) as the very same objects, so
// a poll that brings nothing new re-renders nothing.
import type { TicketSummary } from '../api/client';

// Walks arrays by index and objects with for…in, with no key arrays made on
// the way: a poll after one change compares every ticket of the list, which at
// 10,000 tickets took a long task of its own with Object.keys.
function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameValue(a[i], b[i])) return false;
    return true;
  }
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  let keys = 0;
  for (const key in left) {
    if (!Object.hasOwn(right, key) || !sameValue(left[key], right[key])) return false;
    keys++;
  }
  for (const _key in right) keys--;
  return keys === 0;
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

// Optimistic overrides: the status a drag has just asked for, shown in place
// of the ticket's listed status until a fetched list catches up.
import type { TicketSummary } from '../api/client';

export interface Override {
  /** The status the drag asked for. */
  to: string;
  /** The status the ticket was dragged from. */
  from: string;
  /** The service accepted the move. */
  accepted: boolean;
}

export type Overrides = ReadonlyMap<number, Override>;

/**
 * The overrides that still hold after a new list arrived. An override ends when
 * the list shows the ticket with exactly its status; once the service accepted
 * the move it also ends when the list shows any status other than the one it was
 * dragged from (the worker already moved the ticket on), and when the ticket is
 * gone. Returns the same map when nothing ended, so callers can skip a render.
 */
export function pruneOverrides(overrides: Overrides, tickets: readonly TicketSummary[]): Overrides {
  if (overrides.size === 0) return overrides;
  const listed = new Map<number, string>();
  for (const ticket of tickets) if (overrides.has(ticket.id)) listed.set(ticket.id, ticket.status);
  let kept: Map<number, Override> | null = null;
  for (const [id, override] of overrides) {
    const status = listed.get(id);
    const ends = status === override.to || (override.accepted && status !== override.from);
    if (ends) {
      kept ??= new Map(overrides);
      kept.delete(id);
    }
  }
  return kept ?? overrides;
}

export function withOverride(overrides: Overrides, id: number, override: Override): Overrides {
  return new Map(overrides).set(id, override);
}

export function withoutOverride(overrides: Overrides, id: number): Overrides {
  if (!overrides.has(id)) return overrides;
  const next = new Map(overrides);
  next.delete(id);
  return next;
}

/** The override for `id`, marked accepted; the same map when there is none. */
export function acceptOverride(overrides: Overrides, id: number): Overrides {
  const override = overrides.get(id);
  if (!override || override.accepted) return overrides;
  return new Map(overrides).set(id, { ...override, accepted: true });
}

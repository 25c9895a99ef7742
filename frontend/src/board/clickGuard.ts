// A drag ends with the pointer released over the card, which the browser may
// also report as a click; for a short while after a drag that click must not
// open the ticket.

export const CLICK_GUARD_MS = 100;

export interface ClickGuard {
  dragEnded(id: number): void;
  allows(id: number): boolean;
}

export function createClickGuard(now: () => number = () => performance.now()): ClickGuard {
  let last: { id: number; at: number } | null = null;
  return {
    dragEnded(id) {
      last = { id, at: now() };
    },
    allows(id) {
      return !(last && last.id === id && now() - last.at < CLICK_GUARD_MS);
    },
  };
}

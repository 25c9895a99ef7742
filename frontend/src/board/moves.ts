// The transitions a user may make; "in_progress", "in_review" and "blocked"
// are reached only through the worker.
import type { Status } from './ticketFields';

const MOVES: Readonly<Record<Status, readonly Status[]>> = {
  backlog: ['ready', 'cancelled'],
  ready: ['backlog', 'cancelled'],
  in_progress: ['cancelled'],
  in_review: ['done', 'ready', 'cancelled'],
  blocked: ['ready', 'backlog', 'cancelled'],
  done: [],
  cancelled: ['backlog', 'ready'],
};

/** Allowed targets in menu order; none for a status outside the table. */
export function movesFrom(status: string): readonly string[] {
  return Object.hasOwn(MOVES, status) ? MOVES[status as Status] : [];
}

export const canMove = (from: string, to: string) => movesFrom(from).includes(to);

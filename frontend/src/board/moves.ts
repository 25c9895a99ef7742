// The transitions a user may make; "in_progress", "in_review" and "blocked"
// are reached only through the worker.

const MOVES: Readonly<Record<string, readonly string[]>> = {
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
  return Object.hasOwn(MOVES, status) ? MOVES[status] : [];
}

export const canMove = (from: string, to: string) => movesFrom(from).includes(to);

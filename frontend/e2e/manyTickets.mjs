// A board of many tickets for the browser tests and benchmarks at scale.

/**
 * `count` tickets spread over the columns by `statuses` (ticket i gets
 * statuses[i % length]), with titles, tags, links and dependencies of the
 * usual kinds. No ticket is "ready" or running, so the worker leaves the list
 * alone; no merge-conflict run, whose spinners would add animation work.
 */
export function boardFixture(count, statuses) {
  const tickets = [];
  for (let id = 1; id <= count; id++) {
    tickets.push({
      id,
      title: `Ticket ${id}: ${['add', 'fix', 'tidy', 'speed up'][id % 4]} the ${['search box', 'login form', 'build', 'ticket list'][id % 4]}`,
      status: statuses[id % statuses.length],
      type: ['feature', 'bug', 'chore'][id % 3],
      priority: (id % 3) + 1,
      repo_path: `/tmp/repos/project-${id % 7}`,
      pr_url: id % 5 === 1 ? `https://git.example/o/project/pull/${id}` : '',
      depends_on: id % 10 === 0 ? [id - 1] : [],
    });
  }
  return { settings: { working_dir: '/tmp' }, onboarding: { completed_at: '2025-05-01T09:00:00Z' }, tickets };
}

/** Mostly done and backlog tickets, as a board that has run for a while holds them. */
export const LONG_RUN_STATUSES = [
  ...Array(9).fill('done'),
  ...Array(7).fill('backlog'),
  'in_review',
  'in_review',
  'blocked',
  'cancelled',
];

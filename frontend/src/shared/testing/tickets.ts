// Tickets for tests: every field the service sends, with plain defaults, so a
// test names only the fields its case is about.
import type { Run, TicketDetail, TicketSummary } from '../../api/client';

export function ticketSummary(fields: Partial<TicketSummary> = {}): TicketSummary {
  return {
    id: 1,
    title: 't',
    status: 'backlog',
    type: 'feature',
    priority: 2,
    repo_path: '/r',
    agent: '',
    params: { model: '' },
    pending_run_kind: null,
    last_run_kind: null,
    blocked_by: [],
    pr_url: '',
    prd_id: null,
    ...fields,
  };
}

export function ticketDetail(fields: Partial<TicketDetail> = {}): TicketDetail {
  return {
    ...ticketSummary(),
    instructions: '',
    depends_on: [],
    blocks: [],
    branch: null,
    worktree_path: null,
    session_id: null,
    comments: [],
    runs: [],
    ...fields,
  };
}

export function run(id: number, status: string, fields: Partial<Run> = {}): Run {
  return { id, kind: 'work', status, started_at: '2024-06-01 10:00', exit_code: null, num_turns: null, ...fields };
}

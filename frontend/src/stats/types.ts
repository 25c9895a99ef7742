// The statistics object as the service computes it. Durations are seconds,
// rates fractions from 0 to 1; null means the figure is not defined yet.

export interface Spread {
  median_s: number | null;
  p90_s: number | null;
  n: number;
}

export interface WorkerRun {
  kind: string;
  run_id: number;
  elapsed_s: number | null;
  ticket_id: number;
  ticket_title: string | null;
}

export interface RepoRow {
  repo: string;
  repo_path: string;
  tickets: number;
  done: number;
  runs: number;
  median_worker_s: number | null;
}

export interface ModelRow {
  agent: string;
  model: string;
  effort: string;
  runs: number;
  median_turns: number | null;
  median_worker_s: number | null;
}

export type Outcome = 'succeeded' | 'failed' | 'timeout' | 'interrupted' | 'running';

export interface Stats {
  throughput: { window_days?: number; done_at: string[]; run_started_at: string[] };
  now: { total: number; blocked: number; worker: WorkerRun | null };
  quality: {
    first_pass: { rate: number | null; single_run: number; multi_run: number; no_runs: number };
    block_rate: { rate: number | null; ever_blocked: number; started_tickets: number };
    run_outcomes: Partial<Record<Outcome, number>>;
  };
  time: {
    queue_wait: Spread;
    worker_time: Spread & { median_turns: number | null };
    review_wait: Spread;
  };
  by_repo: RepoRow[];
  by_model: ModelRow[];
}

import { screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Stats } from './types';

const api = vi.hoisted(() => ({ stats: vi.fn() }));
vi.mock('../api/client', () => ({ stats: api.stats }));

import { isolateScreenTests, renderInApp, settle } from '../shared/testing/render';
import { advance } from '../shared/testing/timers';
import { StatsScreen } from './StatsScreen';

function localStamp(daysAgo: number, hour = 12): string {
  const d = new Date();
  d.setHours(hour, 0, 0, 0);
  d.setDate(d.getDate() - daysAgo);
  return d.toISOString();
}

function sample(overrides: Partial<Stats> = {}): Stats {
  return {
    throughput: { window_days: 7, done_at: [], run_started_at: [] },
    now: { total: 12, blocked: 0, worker: null },
    quality: {
      first_pass: { rate: null, single_run: 0, multi_run: 0, no_runs: 0 },
      block_rate: { rate: null, ever_blocked: 0, started_tickets: 0 },
      run_outcomes: {},
    },
    time: {
      queue_wait: { median_s: 120, p90_s: 600, n: 4 },
      worker_time: { median_s: 3725, p90_s: 7200, n: 9, median_turns: 12.5 },
      review_wait: { median_s: null, p90_s: null, n: 0 },
    },
    by_repo: [],
    by_model: [],
    ...overrides,
  };
}

const show = async () => {
  const view = renderInApp(<StatsScreen active />);
  await settle();
  return view;
};

isolateScreenTests(api, { intervals: false });

describe('StatsScreen', () => {
  it('charts a 7-day window ending today; of two peak buckets only the first shows its count', async () => {
    api.stats.mockResolvedValue(
      sample({
        throughput: {
          window_days: 7,
          done_at: [localStamp(5), localStamp(5), localStamp(1), localStamp(1), localStamp(0), localStamp(9), 'garbage'],
          run_started_at: [localStamp(0, 23)],
        },
      }),
    );
    const { container } = await show();
    screen.getByText('Throughput · last 7 days');
    screen.getByText('Done in 7 days');
    screen.getByText('1 runs started');
    const charts = [...container.querySelectorAll('.ant-card')].filter((card) =>
      /per day/.test(card.querySelector('.ant-card-head')?.textContent ?? ''),
    );
    expect(charts).toHaveLength(2);
    const bars = charts[0].querySelectorAll<HTMLElement>('.corvela-stats-bar');
    expect(bars).toHaveLength(7);
    const peaks = [...bars].map((bar) => bar.firstElementChild!.textContent);
    expect(peaks).toEqual(['', '2', '', '', '', '', '']);
    const heights = [...bars].map((bar) => (bar.children[1].firstElementChild as HTMLElement | null)?.style.height ?? '');
    expect(heights).toEqual(['', '110px', '', '', '', '110px', '55px']);
    expect(within(charts[1] as HTMLElement).getByText(/peak 1\/day/)).toBeTruthy();
  });

  it('draws a bucket of 1 under a peak of 100 at 3 px', async () => {
    api.stats.mockResolvedValue(
      sample({
        throughput: { window_days: 2, done_at: [...Array(100).fill(localStamp(0)), localStamp(1)], run_started_at: [] },
      }),
    );
    const { container } = await show();
    const bars = container.querySelectorAll<HTMLElement>('.corvela-stats-bar');
    const heights = [...bars].slice(0, 2).map((bar) => (bar.children[1].firstElementChild as HTMLElement).style.height);
    expect(heights).toEqual(['3px', '110px']);
  });

  it('shows the empty states of a quiet window and of missing history', async () => {
    api.stats.mockResolvedValue(sample({ throughput: { done_at: [], run_started_at: [] } }));
    await show();
    screen.getByText('Throughput · last 14 days');
    screen.getByText('No ticket dones in this window');
    screen.getByText('No runs in this window');
    screen.getByText('No tickets have reached done yet');
    expect(screen.getAllByText('No runs yet')).toHaveLength(2);
    screen.getByText('The worker has not started a ticket yet');
    screen.getByText('Idle');
    screen.getByText('no run in flight');
    screen.getByText('nothing blocked');
    // Queue wait is known but review wait is not: the stats print, the split does not.
    screen.getByText('Not enough history to split the funnel yet');
    screen.getByText('2m');
    screen.getByText('p90 10m · 4 tickets · created → first run started');
    screen.getByText('p90 2h · 9 runs · median 12.5 turns');
    screen.getByText('no closed tickets yet');
    screen.getByText('No tickets yet');
  });

  it('prints quality, the worker, the time split and the breakdowns', async () => {
    api.stats.mockResolvedValue(
      sample({
        now: { total: 5, blocked: 2, worker: { kind: 'work', run_id: 41, elapsed_s: 90000, ticket_id: 7, ticket_title: null } },
        quality: {
          first_pass: { rate: 0.75, single_run: 3, multi_run: 1, no_runs: 1 },
          block_rate: { rate: 0.25, ever_blocked: 1, started_tickets: 4 },
          run_outcomes: { succeeded: 6, failed: 1, running: 1 },
        },
        time: {
          queue_wait: { median_s: 100, p90_s: 200, n: 2 },
          worker_time: { median_s: 300, p90_s: 400, n: 3, median_turns: 4 },
          review_wait: { median_s: 600, p90_s: 900, n: 1 },
        },
        by_repo: [{ repo: 'app', repo_path: '/src/app', tickets: 4, done: 3, runs: 8, median_worker_s: 61 }],
        by_model: [{ agent: 'claude', model: 'opus', effort: 'high', runs: 8, median_turns: 7.25, median_worker_s: null }],
      }),
    );
    const { container } = await show();
    screen.getByText('Busy · work run 41');
    screen.getByText('1d 1h');
    screen.getByText('#7 (ticket gone)');
    screen.getByText('blocked · needs a decision');
    screen.getByText('75%');
    screen.getByText('3 of 4 · 1 came back for another run');
    screen.getByText('1 done ticket never ran and is not scored');
    screen.getByText('1 of 4 tickets the worker started');
    screen.getByText('approximated by retry_count — there is no transition history');
    expect(screen.getByText('Runs recorded').nextElementSibling!.textContent).toBe('8');
    const legend = [...container.querySelectorAll('b')].map((b) => b.parentElement!.textContent);
    expect(legend).toEqual(
      expect.arrayContaining(['✓ succeeded6', '✕ failed1', '⏱︎ timed out0', '⚠︎ interrupted0', '● running1']),
    );
    expect(legend).toEqual(expect.arrayContaining(['Queue wait10%', 'Worker30%', 'Review wait60%']));
    screen.getByText('p90 15m · 1 tickets · last run finished → you closed it');
    screen.getByText('1m 1s');
    screen.getByText('7.3');
    screen.getByText('opus');
  });

  it('says so when the first fetch fails', async () => {
    api.stats.mockRejectedValue(new TypeError('Failed to fetch'));
    await show();
    screen.getByText('Could not load stats — is the API running?');
  });

  it('refreshes every 10 s and keeps the figures when a refresh fails', async () => {
    vi.useFakeTimers();
    api.stats.mockResolvedValueOnce(sample()).mockRejectedValue(new TypeError('Failed to fetch'));
    await show();
    expect(api.stats).toHaveBeenCalledTimes(1);
    await advance(10_000);
    expect(api.stats).toHaveBeenCalledTimes(2);
    expect(screen.getByText('Tickets tracked').nextElementSibling!.textContent).toBe('12');
  });
});

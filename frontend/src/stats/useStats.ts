// The statistics object, fetched at once and every 10 s while the screen is
// shown. A failed refresh keeps the figures already on screen.
import { useState } from 'react';
import { stats as fetchStats } from '../api/client';
import { STATS_POLL_MS } from '../shared/intervals';
import { usePoll } from '../shared/usePoll';
import type { Stats } from './types';

export interface StatsState {
  /** The last statistics that arrived, or null. */
  stats: Stats | null;
  /** Whether the first fetch has finished, with or without an answer. */
  settled: boolean;
}

export function useStats(active: boolean): StatsState {
  const [stats, setStats] = useState<Stats | null>(null);
  const [settled, setSettled] = useState(false);
  usePoll(
    () => {
      fetchStats<Stats>()
        .then(setStats, () => undefined)
        .finally(() => setSettled(true));
    },
    STATS_POLL_MS,
    { active },
  );
  return { stats, settled };
}

import { useState } from 'react';
import { Spin } from 'antd';
import { stats as fetchStats } from '../api/client';
import { usePoll } from '../ticket/usePoll';
import { BreakdownSection } from './BreakdownSection';
import { bucketDays } from './dayBuckets';
import { countOf } from './derive';
import { EmptyState } from './layout';
import { NowSection } from './NowSection';
import { QualitySection } from './QualitySection';
import { ThroughputSection } from './ThroughputSection';
import { TimeSection } from './TimeSection';
import type { Stats } from './types';

export interface StatsScreenProps {
  active: boolean;
}

const STATS_REFRESH_MS = 10_000;

export function StatsScreen({ active }: StatsScreenProps) {
  const [data, setData] = useState<Stats | null>(null);
  const [settled, setSettled] = useState(false);

  usePoll(
    () => {
      // A failed refresh keeps the figures already on screen.
      fetchStats<Stats>()
        .then(setData, () => undefined)
        .finally(() => setSettled(true));
    },
    STATS_REFRESH_MS,
    active,
  );

  if (!settled && !data) {
    return (
      <div style={{ padding: 48, textAlign: 'center' }}>
        <Spin />
      </div>
    );
  }
  if (!data) return <EmptyState text="Could not load stats — is the API running?" />;

  const days = data.throughput.window_days ?? 14;
  const done = bucketDays(data.throughput.done_at, days);
  const runs = bucketDays(data.throughput.run_started_at, days);
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 16, paddingBottom: 24 }}>
      <NowSection now={data.now} days={days} doneTotal={countOf(done)} runsTotal={countOf(runs)} />
      <ThroughputSection days={days} done={done} runs={runs} />
      <QualitySection quality={data.quality} />
      <TimeSection time={data.time} />
      <BreakdownSection byRepo={data.by_repo} byModel={data.by_model} />
    </div>
  );
}

import { Loading } from '../shared/Loading';
import { BreakdownSection } from './BreakdownSection';
import { bucketDays } from './dayBuckets';
import { countOf } from './derive';
import { EmptyState } from './layout';
import { NowSection } from './NowSection';
import { QualitySection } from './QualitySection';
import { ThroughputSection } from './ThroughputSection';
import { TimeSection } from './TimeSection';
import { useStats } from './useStats';

export interface StatsScreenProps {
  active: boolean;
}

export function StatsScreen({ active }: StatsScreenProps) {
  const { stats: data, settled } = useStats(active);
  if (!settled && !data) return <Loading />;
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

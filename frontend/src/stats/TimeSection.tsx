import { Card } from 'antd';
import { CardGrid, EmptyState, Heading, Note, Stat } from './layout';
import { stageSegments } from './derive';
import { formatDuration, formatNumber } from '../shared/format';
import { SegmentedBar } from './SegmentedBar';
import type { Spread, Stats } from './types';

const spreadLine = (spread: Spread, none: string, rest: string) =>
  spread.n === 0 ? none : `p90 ${formatDuration(spread.p90_s)} · ${spread.n}${rest}`;

export function TimeSection({ time }: { time: Stats['time'] }) {
  const split = stageSegments(time);
  return (
    <>
      <Heading>Where the time goes</Heading>
      <Card size="small">
        <CardGrid min={200}>
          <Stat
            hero
            label="Review wait (median)"
            value={formatDuration(time.review_wait.median_s)}
            line={spreadLine(time.review_wait, 'no closed tickets yet', ' tickets · last run finished → you closed it')}
          />
          <Stat
            label="Queue wait (median)"
            value={formatDuration(time.queue_wait.median_s)}
            line={spreadLine(time.queue_wait, 'no runs yet', ' tickets · created → first run started')}
          />
          <Stat
            label="Worker time (median)"
            value={formatDuration(time.worker_time.median_s)}
            line={spreadLine(
              time.worker_time,
              'no finished runs yet',
              ` runs · median ${formatNumber(time.worker_time.median_turns)} turns`,
            )}
          />
        </CardGrid>
        <div style={{ marginTop: 20 }}>
          {split ? (
            <>
              <SegmentedBar segments={split} height={16} />
              <Note>
                Each stage's median, drawn to scale. The medians are computed independently, so this is the shape of a
                typical ticket's time — not any single ticket's timeline.
              </Note>
            </>
          ) : (
            <EmptyState text="Not enough history to split the funnel yet" />
          )}
        </div>
      </Card>
    </>
  );
}

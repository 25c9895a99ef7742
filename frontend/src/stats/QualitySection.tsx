import { Card } from 'antd';
import { CardGrid, EmptyState, Heading, Meter, Note, Stat } from './layout';
import { countOf, outcomeSegments } from './derive';
import { formatPercent } from '../shared/format';
import { SegmentedBar } from './SegmentedBar';
import type { Stats } from './types';

export function QualitySection({ quality }: { quality: Stats['quality'] }) {
  const { first_pass: firstPass, block_rate: blockRate } = quality;
  const firstPassTotal = firstPass.single_run + firstPass.multi_run;
  const outcomes = outcomeSegments(quality.run_outcomes);
  const recorded = countOf(outcomes.map((s) => ({ count: s.value })));
  const neverRan = firstPass.no_runs;
  return (
    <>
      <Heading>Quality</Heading>
      <CardGrid min={300}>
        <Card title="First-pass rate" size="small">
          {firstPass.rate === null ? (
            <EmptyState text="No tickets have reached done yet" />
          ) : (
            <>
              <Stat
                label="Done in a single run"
                value={formatPercent(firstPass.rate)}
                line={`${firstPass.single_run} of ${firstPassTotal} · ${firstPass.multi_run} came back for another run`}
              />
              <Meter rate={firstPass.rate} />
              {neverRan > 0 && (
                <Note>{`${neverRan} done ticket${neverRan === 1 ? '' : 's'} never ran and${neverRan === 1 ? ' is' : ' are'} not scored`}</Note>
              )}
            </>
          )}
        </Card>
        <Card title="Run outcomes" size="small">
          {recorded === 0 ? (
            <EmptyState text="No runs yet" />
          ) : (
            <>
              <Stat label="Runs recorded" value={recorded} />
              <div style={{ marginTop: 10 }}>
                <SegmentedBar segments={outcomes} />
              </div>
            </>
          )}
        </Card>
        <Card title="Block rate" size="small">
          {blockRate.rate === null ? (
            <EmptyState text="The worker has not started a ticket yet" />
          ) : (
            <>
              <Stat
                label="Tickets that hit blocked"
                value={formatPercent(blockRate.rate)}
                line={`${blockRate.ever_blocked} of ${blockRate.started_tickets} tickets the worker started`}
              />
              <Meter rate={blockRate.rate} />
              <Note>approximated by retry_count — there is no transition history</Note>
            </>
          )}
        </Card>
      </CardGrid>
    </>
  );
}

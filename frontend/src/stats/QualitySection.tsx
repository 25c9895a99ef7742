import { Card } from 'antd';
import { CardGrid, EmptyState, Heading, Meter, Note, Stat } from './layout';
import { countOf, outcomeSegments } from './derive';
import { formatPercent } from '../shared/format';
import { SegmentedBar } from './SegmentedBar';
import type { Stats } from './types';

interface RateCardProps {
  title: string;
  rate: number | null;
  /** Shown instead while the rate is not defined. */
  empty: string;
  label: string;
  line: string;
  note: string | false;
}

/** A rate as a percent with its meter, or an empty state while it is not defined. */
function RateCard({ title, rate, empty, label, line, note }: RateCardProps) {
  return (
    <Card title={title} size="small">
      {rate === null ? (
        <EmptyState text={empty} />
      ) : (
        <>
          <Stat label={label} value={formatPercent(rate)} line={line} />
          <Meter rate={rate} />
          {note && <Note>{note}</Note>}
        </>
      )}
    </Card>
  );
}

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
        <RateCard
          title="First-pass rate"
          rate={firstPass.rate}
          empty="No tickets have reached done yet"
          label="Done in a single run"
          line={`${firstPass.single_run} of ${firstPassTotal} · ${firstPass.multi_run} came back for another run`}
          note={
            neverRan > 0 &&
            `${neverRan} done ticket${neverRan === 1 ? '' : 's'} never ran and${neverRan === 1 ? ' is' : ' are'} not scored`
          }
        />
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
        <RateCard
          title="Block rate"
          rate={blockRate.rate}
          empty="The worker has not started a ticket yet"
          label="Tickets that hit blocked"
          line={`${blockRate.ever_blocked} of ${blockRate.started_tickets} tickets the worker started`}
          note="approximated by retry_count — there is no transition history"
        />
      </CardGrid>
    </>
  );
}

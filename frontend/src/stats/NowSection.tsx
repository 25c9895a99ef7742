import { Card, Tag, Typography } from 'antd';
import { CardGrid, Stat } from './layout';
import { formatDuration } from '../shared/format';
import type { Stats } from './types';

export interface NowSectionProps {
  now: Stats['now'];
  days: number;
  doneTotal: number;
  runsTotal: number;
}

export function NowSection({ now, days, doneTotal, runsTotal }: NowSectionProps) {
  const worker = now.worker;
  return (
    <CardGrid min={320}>
      <Card title="Right now" size="small">
        <CardGrid min={130}>
          <Stat label="Tickets tracked" value={now.total} />
          <Stat
            label="Waiting on you"
            value={now.blocked}
            line={
              now.blocked > 0 ? (
                <Tag color="error" style={{ marginTop: 2 }}>
                  blocked · needs a decision
                </Tag>
              ) : (
                'nothing blocked'
              )
            }
          />
          <Stat label={`Done in ${days} days`} value={doneTotal} line={`${runsTotal} runs started`} />
        </CardGrid>
      </Card>
      <Card title="Worker" size="small">
        {worker ? (
          <Stat
            label={`Busy · ${worker.kind} run ${worker.run_id}`}
            value={formatDuration(worker.elapsed_s)}
            line={
              <Typography.Text type="secondary">
                #{worker.ticket_id} {worker.ticket_title ?? '(ticket gone)'}
              </Typography.Text>
            }
          />
        ) : (
          <Stat label="Idle" value="—" line="no run in flight" />
        )}
      </Card>
    </CardGrid>
  );
}

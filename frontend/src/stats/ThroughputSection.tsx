import { useState } from 'react';
import { Card, Segmented, Table, Typography } from 'antd';
import { BarChart } from './BarChart';
import { CardGrid, Heading } from './layout';
import { palette } from './palette';
import type { DayBucket } from './dayBuckets';

type View = 'Chart' | 'Table';

export interface ThroughputSectionProps {
  days: number;
  done: DayBucket[];
  runs: DayBucket[];
}

export function ThroughputSection({ days, done, runs }: ThroughputSectionProps) {
  const [view, setView] = useState<View>('Chart');
  const rows = done.map((bucket, i) => ({
    key: bucket.key,
    label: bucket.label,
    done: bucket.count,
    runs: runs[i]?.count ?? 0,
  }));
  return (
    <>
      <div style={{ display: 'flex', alignItems: 'center', gap: 12, flexWrap: 'wrap' }}>
        <Heading>Throughput · last {days} days</Heading>
        <Segmented<View> size="small" options={['Chart', 'Table']} value={view} onChange={setView} />
        <Typography.Text type="secondary" style={{ fontSize: 12 }}>
          days are your local days
        </Typography.Text>
      </div>
      {view === 'Chart' ? (
        <CardGrid min={340}>
          <Card title="Tickets moved to done, per day" size="small">
            <BarChart buckets={done} color={palette.done} noun="ticket done" />
          </Card>
          <Card title="Runs started, per day" size="small">
            <BarChart buckets={runs} color={palette.run} noun="run" />
          </Card>
        </CardGrid>
      ) : (
        <Card size="small">
          <Table
            size="small"
            pagination={false}
            dataSource={rows}
            columns={[
              { title: 'Day', dataIndex: 'label', key: 'label' },
              { title: 'Tickets done', dataIndex: 'done', key: 'done', align: 'right' },
              { title: 'Runs started', dataIndex: 'runs', key: 'runs', align: 'right' },
            ]}
          />
        </Card>
      )}
    </>
  );
}

import { Card, Table, Tag, Tooltip } from 'antd';
import { CardGrid, Heading } from './layout';
import { formatDuration, formatNumber } from '../shared/format';
import type { ModelRow, RepoRow } from './types';

export function BreakdownSection({ byRepo, byModel }: { byRepo: RepoRow[]; byModel: ModelRow[] }) {
  return (
    <>
      <Heading>Breakdowns</Heading>
      <CardGrid min={380}>
        <Card title="By repo" size="small">
          <Table<RepoRow>
            size="small"
            pagination={false}
            rowKey="repo_path"
            dataSource={byRepo}
            locale={{ emptyText: 'No tickets yet' }}
            columns={[
              {
                title: 'Repo',
                key: 'repo',
                render: (_, row) => (
                  <Tooltip title={row.repo_path}>
                    <Tag>{row.repo}</Tag>
                  </Tooltip>
                ),
              },
              { title: 'Tickets', dataIndex: 'tickets', key: 'tickets', align: 'right' },
              { title: 'Done', dataIndex: 'done', key: 'done', align: 'right' },
              { title: 'Runs', dataIndex: 'runs', key: 'runs', align: 'right' },
              {
                title: 'Median worker',
                key: 'median',
                align: 'right',
                render: (_, row) => formatDuration(row.median_worker_s),
              },
            ]}
          />
        </Card>
        <Card title="By agent, model and effort" size="small">
          <Table<ModelRow>
            size="small"
            pagination={false}
            rowKey={(row) => [row.agent, row.model, row.effort].join('/')}
            dataSource={byModel}
            locale={{ emptyText: 'No runs yet' }}
            columns={[
              { title: 'Agent', key: 'agent', render: (_, row) => <Tag>{row.agent}</Tag> },
              { title: 'Model', key: 'model', render: (_, row) => <Tag>{row.model}</Tag> },
              { title: 'Effort', key: 'effort', render: (_, row) => <Tag>{row.effort}</Tag> },
              { title: 'Runs', dataIndex: 'runs', key: 'runs', align: 'right' },
              {
                title: 'Median turns',
                key: 'turns',
                align: 'right',
                render: (_, row) => formatNumber(row.median_turns),
              },
              {
                title: 'Median worker',
                key: 'median',
                align: 'right',
                render: (_, row) => formatDuration(row.median_worker_s),
              },
            ]}
          />
        </Card>
      </CardGrid>
    </>
  );
}

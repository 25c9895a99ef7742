import { Collapse } from 'antd';
import type { Run } from '../api/client';
import { RunPanel } from './RunPanel';

export function RunsTab({ runs }: { runs: Run[] }) {
  const last = runs[runs.length - 1];
  return (
    <Collapse
      defaultActiveKey={last ? [String(last.id)] : []}
      items={runs.map((run) => ({
        key: String(run.id),
        label: `run ${run.id} · ${run.kind} · ${run.status} · ${run.started_at}`,
        children: <RunPanel run={run} />,
      }))}
    />
  );
}

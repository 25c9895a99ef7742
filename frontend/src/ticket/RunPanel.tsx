import { Alert, Badge, Tag, Typography } from 'antd';
import type { Run } from '../api/client';
import { LogView } from './LogView';
import { useRunLog } from './useRunLog';

function summary(run: Run): string {
  let line = `${run.kind} · ${run.status}`;
  if (run.exit_code !== null && run.exit_code !== undefined) line += ` · exit ${run.exit_code}`;
  if (run.num_turns !== null && run.num_turns !== undefined) line += ` · ${run.num_turns} turns`;
  return line;
}

export function RunPanel({ run }: { run: Run }) {
  const log = useRunLog(run);
  const running = run.status === 'running';

  return (
    <div>
      <div style={{ marginBottom: 8 }}>
        {running && (
          <Tag color="processing">
            <Badge status="processing" /> live
          </Tag>
        )}
        <Typography.Text type="secondary">{summary(run)}</Typography.Text>
      </div>
      {log.archived ? <Alert type="info" showIcon message={log.text} /> : <LogView text={log.text} />}
    </div>
  );
}

import { useEffect, useState } from 'react';
import { Alert, Badge, Tag, Typography } from 'antd';
import { runLog, type Run, type RunLog } from '../api/client';
import { LogView } from './LogView';

const LOG_POLL_MS = 2000;

function summary(run: Run): string {
  let line = `${run.kind} · ${run.status}`;
  if (run.exit_code !== null && run.exit_code !== undefined) line += ` · exit ${run.exit_code}`;
  if (run.num_turns !== null && run.num_turns !== undefined) line += ` · ${run.num_turns} turns`;
  return line;
}

/**
 * One run's log: fetched when the panel first opens and whenever the run
 * starts or stops running, and every 2 s while it runs, so a run that
 * finishes gets one last fetch and then no more.
 */
export function RunPanel({ run }: { run: Run }) {
  const [log, setLog] = useState<RunLog>({ text: '', archived: false });
  const running = run.status === 'running';

  useEffect(() => {
    let live = true;
    let asked = 0;
    let applied = 0;
    const fetchLog = () => {
      const ticket = ++asked;
      runLog(run.id).then(
        (answer) => {
          // An answer that overtook a later one would show an older log.
          if (!live || ticket < applied) return;
          applied = ticket;
          setLog(answer);
        },
        () => undefined,
      );
    };
    fetchLog();
    const timer = running ? setInterval(fetchLog, LOG_POLL_MS) : undefined;
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [run.id, running]);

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

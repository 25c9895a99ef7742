// One run's log: fetched when its panel first opens and whenever the run
// starts or stops running, and every 2 s while it runs, so a run that
// finishes gets one last fetch and then no more.
import { useRef, useState } from 'react';
import { runLog, type Run, type RunLog } from '../api/client';
import { RUN_LOG_POLL_MS } from '../shared/intervals';
import { usePoll } from '../shared/usePoll';

export function useRunLog(run: Run): RunLog {
  const [log, setLog] = useState<RunLog>({ text: '', archived: false });
  const running = run.status === 'running';
  const order = useRef({ asked: 0, applied: 0 });

  usePoll(
    () => {
      const ticket = ++order.current.asked;
      runLog(run.id).then(
        (answer) => {
          // An answer that overtook a later one would show an older log.
          if (ticket < order.current.applied) return;
          order.current.applied = ticket;
          setLog(answer);
        },
        () => undefined,
      );
    },
    running ? RUN_LOG_POLL_MS : null,
    { restartOn: [run.id] },
  );
  return log;
}

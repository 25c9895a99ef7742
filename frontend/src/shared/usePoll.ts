import { useEffect, useRef } from 'react';

/**
 * Calls `task` at once and then every `intervalMs` while `active` is true,
 * starting over whenever one of `restartOn` changes. The latest `task` is
 * always the one called, so it may close over fresh state.
 */
export function usePoll(task: () => void, intervalMs: number, active: boolean, restartOn: readonly unknown[] = []): void {
  const latest = useRef(task);
  latest.current = task;
  useEffect(() => {
    if (!active) return undefined;
    latest.current();
    const timer = setInterval(() => latest.current(), intervalMs);
    return () => clearInterval(timer);
  }, [active, intervalMs, ...restartOn]);
}

// The board's one way to keep something current: ask at once, then again on a
// fixed interval, on the page's timers or on timers a test drives.
import { useEffect, useRef } from 'react';

export interface Timers {
  setInterval(callback: () => void, ms: number): number;
  clearInterval(handle: number): void;
}

// Looked up at every call, so timers a test installs later are the ones used.
export const pageTimers: Timers = {
  setInterval: (callback, ms) => window.setInterval(callback, ms),
  clearInterval: (handle) => window.clearInterval(handle),
};

export interface PollOptions {
  /** Nothing runs while false. */
  active?: boolean;
  /** Any change starts over: the task runs at once again and the interval restarts. */
  restartOn?: readonly unknown[];
  timers?: Timers;
}

/**
 * Calls `task` at once and then every `intervalMs` while active; with a null
 * interval it runs once per start. The latest `task` is always the one called,
 * so it may close over fresh state.
 */
export function usePoll(
  task: () => void,
  intervalMs: number | null,
  { active = true, restartOn = [], timers = pageTimers }: PollOptions = {},
): void {
  const latest = useRef(task);
  latest.current = task;
  useEffect(() => {
    if (!active) return undefined;
    latest.current();
    if (intervalMs === null) return undefined;
    const handle = timers.setInterval(() => latest.current(), intervalMs);
    return () => timers.clearInterval(handle);
    // The items of restartOn are dependencies in their own right.
  }, [active, intervalMs, timers, ...restartOn]);
}

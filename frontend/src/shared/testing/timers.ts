// Time in tests: interval timers that the test fires by hand, and the UI
// library's own timers left real while the board's intervals are faked.
import { act } from '@testing-library/react';
import { vi } from 'vitest';
import type { Timers } from '../usePoll';

/** Timers for usePoll that fire only when the test calls `tick`. */
export function manualTimers() {
  const callbacks = new Map<number, () => void>();
  let next = 0;
  const timers: Timers = {
    setInterval: (callback) => {
      callbacks.set(++next, callback);
      return next;
    },
    clearInterval: (handle) => callbacks.delete(handle),
  };
  return { timers, tick: () => callbacks.forEach((callback) => callback()), running: () => callbacks.size };
}

/** Fakes only the interval timers, so polls are driven by `advance` while animations and toasts run as usual. */
export function fakeIntervals() {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
}

/** Moves faked time on by `ms`, letting every poll that falls due run and settle. */
export const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

import { describe, expect, it, vi } from 'vitest';
import { QUIET_FALLBACK_MS, whenQuiet, type QuietScheduler } from './whenQuiet';

/** A scheduler whose frames, timers and idle moments the test runs by hand, in the order asked. */
function manual(withIdle: boolean) {
  const pending: { kind: string; ms?: number; run: () => void }[] = [];
  const scheduler: QuietScheduler = {
    requestAnimationFrame: (run) => pending.push({ kind: 'frame', run }),
    setTimeout: (run, ms) => pending.push({ kind: 'timer', ms, run }),
    requestIdleCallback: withIdle ? (run, { timeout }) => pending.push({ kind: 'idle', ms: timeout, run }) : undefined,
  };
  const next = () => {
    const step = pending.shift()!;
    step.run();
    return { kind: step.kind, ms: step.ms };
  };
  return { scheduler, next, pending };
}

describe('whenQuiet', () => {
  it.each([
    { idle: true, last: { kind: 'idle', ms: 2000 } },
    { idle: false, last: { kind: 'timer', ms: QUIET_FALLBACK_MS } },
  ])('waits for the frame being drawn to be on screen, then for a quiet moment (idle callbacks: $idle)', ({ idle, last }) => {
    const task = vi.fn();
    const { scheduler, next, pending } = manual(idle);
    whenQuiet(task, scheduler);
    expect(next()).toEqual({ kind: 'frame', ms: undefined });
    expect(next()).toEqual({ kind: 'timer', ms: 0 });
    expect(task).not.toHaveBeenCalled();
    expect(next()).toEqual(last);
    expect(task).toHaveBeenCalledOnce();
    expect(pending).toEqual([]);
  });
});

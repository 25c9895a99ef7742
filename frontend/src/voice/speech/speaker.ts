// What both reply speakers offer, and the safety timer and once-only callback
// they share: a platform that never reports the end of playback must not keep
// the page in "speaking".

export interface Speaker {
  supported(): boolean;
  /** Unlocks audio output; called during a user gesture. */
  prime(): void;
  /** Speaks a Markdown reply; `done` runs exactly once, at the latest when the safety timer fires. */
  speak(markdown: string, done: () => void): void;
  stop(): void;
}

export interface Timers {
  setTimer: (callback: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
}

export const realTimers: Timers = {
  setTimer: (callback, ms) => setTimeout(callback, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** About 13 characters a second, after a fixed allowance for starting up. */
export const safetyMs = (baseMs: number, text: string) => baseMs + (text.length / 13) * 1000;

/** `done` wrapped to run at most once, and a safety timer that runs it when nothing else does. */
export function guarded(done: () => void, ms: number, timers: Timers): () => void {
  let ran = false;
  const finish = () => {
    if (ran) return;
    ran = true;
    timers.clearTimer(timer);
    done();
  };
  const timer = timers.setTimer(finish, ms);
  return finish;
}

// Work that can wait (fetching what the user is likely to open next) must not
// compete with the frame that first shows the board: it starts once that frame
// is on screen, and then only when the page has nothing else to do. A web view
// without idle callbacks (WebKitGTK has none) cannot say when that is, so there
// it waits a while instead; a part needed sooner still loads when it is opened.

/** How long to wait where the page cannot tell when it is idle. */
export const QUIET_FALLBACK_MS = 1000;
/** The longest an idle callback may be put off on a page that is never idle. */
const IDLE_TIMEOUT_MS = 2000;

export interface QuietScheduler {
  requestAnimationFrame: (callback: () => void) => unknown;
  setTimeout: (callback: () => void, ms: number) => unknown;
  requestIdleCallback?: (callback: () => void, options: { timeout: number }) => unknown;
}

const pageScheduler = (): QuietScheduler => ({
  requestAnimationFrame: (callback) => window.requestAnimationFrame(callback),
  setTimeout: (callback, ms) => window.setTimeout(callback, ms),
  requestIdleCallback:
    typeof window.requestIdleCallback === 'function'
      ? (callback, options) => window.requestIdleCallback(callback, options)
      : undefined,
});

/** Runs `task` after the frame being drawn now is on screen, once the page is quiet. */
export function whenQuiet(task: () => void, scheduler: QuietScheduler = pageScheduler()): void {
  // A timer set inside an animation frame fires after that frame was painted.
  scheduler.requestAnimationFrame(() =>
    scheduler.setTimeout(() => {
      if (scheduler.requestIdleCallback) scheduler.requestIdleCallback(task, { timeout: IDLE_TIMEOUT_MS });
      else scheduler.setTimeout(task, QUIET_FALLBACK_MS);
    }, 0),
  );
}

// The desktop shell loads the board while its service is still starting: such
// a page is told so by the shell before its scripts run, and waits until the
// shell hands the API base and the token over before it reads either. In a
// browser, and on every later load in the shell, the values are there at once.

declare global {
  interface Window {
    __CORVELA_HANDOFF_PENDING__?: unknown;
  }
}

/** The event the shell dispatches once it has set the API base and the token. */
export const HANDOFF_EVENT = 'corvela:handoff';

/** Whether the page must wait for the shell's hand-off before it starts. */
export function handoffPending(): boolean {
  return window.__CORVELA_HANDOFF_PENDING__ === true && typeof window.__CORVELA_API_BASE__ !== 'string';
}

/** Runs `start` once the board may read the API base and the token: at once, or at the hand-off. */
export function whenHandedOver(start: () => void): void {
  if (!handoffPending()) {
    start();
    return;
  }
  window.addEventListener(HANDOFF_EVENT, () => start(), { once: true });
}

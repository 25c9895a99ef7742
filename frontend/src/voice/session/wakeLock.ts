// Keeps the screen on while a voice session is open: a phone that dims and
// locks mid-conversation would stop the microphone. The browser drops the
// lock whenever the page is hidden, so it is asked for again on return.

export interface WakeLockEnvironment {
  wakeLock: WakeLock | undefined;
  document: Pick<Document, 'visibilityState' | 'addEventListener' | 'removeEventListener'> | undefined;
}

const browserEnvironment = (): WakeLockEnvironment => ({
  wakeLock: typeof navigator === 'undefined' ? undefined : navigator.wakeLock,
  document: typeof document === 'undefined' ? undefined : document,
});

export interface ScreenWakeLock {
  /** Holds a screen lock while `wanted` says so; nothing when already active. */
  acquire(wanted: () => boolean): void;
  release(): void;
}

export function createScreenWakeLock(env: WakeLockEnvironment = browserEnvironment()): ScreenWakeLock {
  let active = false;
  let wanted: () => boolean = () => false;
  let held: WakeLockSentinel | null = null;
  let requesting = false;

  function request() {
    const wakeLock = env.wakeLock;
    if (!wakeLock || requesting || (held && !held.released)) return;
    requesting = true;
    wakeLock.request('screen').then(
      (lock) => {
        requesting = false;
        // Granted after the session ended: nobody wants it any more.
        if (!active) {
          lock.release().catch(() => {});
          return;
        }
        held = lock;
      },
      () => {
        requesting = false;
      },
    );
  }

  function onVisibility() {
    if (env.document?.visibilityState === 'visible' && active && wanted()) request();
  }

  return {
    acquire(isWanted) {
      if (!env.wakeLock || !isWanted() || active) return;
      active = true;
      wanted = isWanted;
      env.document?.addEventListener('visibilitychange', onVisibility);
      request();
    },
    release() {
      if (!active) return;
      active = false;
      env.document?.removeEventListener('visibilitychange', onVisibility);
      const lock = held;
      held = null;
      lock?.release().catch(() => {});
    },
  };
}

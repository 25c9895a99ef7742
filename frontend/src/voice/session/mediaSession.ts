// While the microphone is open the page takes the media session, so that
// play/pause from a headset, the system or the desktop shell's media keys
// mutes and unmutes it. A near-silent looping sound keeps the page the
// session's owner where the browser only routes keys to pages that play.
import { encodeWav } from '../dsp/wav';

/** Dispatched on the window by the desktop shell for every media key. */
export const MEDIA_TOGGLE_EVENT = 'corvela:media-toggle';
/** One key press often arrives twice (the key and the system's own action); the second is ignored. */
export const DEBOUNCE_MS = 400;
const KEEP_ALIVE_RATE = 8000;
const KEEP_ALIVE_SAMPLES = 8000;
const KEEP_ALIVE_AMPLITUDE = 3;
const ACTIONS = ['play', 'pause'] as const;

/** One second at 8000 Hz of samples alternating +3 and -3: inaudible, but not silence. */
export function keepAliveWav(): ArrayBuffer {
  const samples = new Int16Array(KEEP_ALIVE_SAMPLES);
  for (let i = 0; i < samples.length; i += 1) samples[i] = i % 2 === 0 ? KEEP_ALIVE_AMPLITUDE : -KEEP_ALIVE_AMPLITUDE;
  return encodeWav([samples.buffer], KEEP_ALIVE_RATE);
}

export interface MediaSessionEnvironment {
  target: Pick<Window, 'addEventListener' | 'removeEventListener'> | undefined;
  mediaSession: MediaSession | undefined;
  makeMetadata: ((init: MediaMetadataInit) => MediaMetadata) | undefined;
  createAudio: (() => HTMLAudioElement) | undefined;
  createObjectURL: (blob: Blob) => string;
  now: () => number;
}

const browserEnvironment = (): MediaSessionEnvironment => ({
  target: typeof window === 'undefined' ? undefined : window,
  mediaSession: typeof navigator === 'undefined' ? undefined : navigator.mediaSession,
  makeMetadata: typeof MediaMetadata === 'undefined' ? undefined : (init) => new MediaMetadata(init),
  createAudio: typeof Audio === 'undefined' ? undefined : () => new Audio(),
  createObjectURL: (blob) => URL.createObjectURL(blob),
  now: () => performance.now(),
});

export interface MediaSessionBridge {
  /** Routes play/pause to `toggle`; the latest install wins. */
  install(toggle: () => void): void;
  uninstall(): void;
}

export function createMediaSessionBridge(env: MediaSessionEnvironment = browserEnvironment()): MediaSessionBridge {
  let toggle: (() => void) | null = null;
  let lastAccepted = Number.NEGATIVE_INFINITY;
  let keepAlive: HTMLAudioElement | null = null;

  const press = () => {
    const now = env.now();
    if (now - lastAccepted < DEBOUNCE_MS) return;
    lastAccepted = now;
    toggle?.();
  };

  function setHandlers(handler: (() => void) | null) {
    for (const action of ACTIONS) {
      try {
        env.mediaSession?.setActionHandler(action, handler);
      } catch {
        // An action this browser does not support is skipped.
      }
    }
  }

  function startKeepAlive() {
    if (!env.createAudio) return;
    if (!keepAlive) {
      keepAlive = env.createAudio();
      keepAlive.loop = true;
      keepAlive.src = env.createObjectURL(new Blob([keepAliveWav()], { type: 'audio/wav' }));
    }
    keepAlive.play().catch(() => {});
  }

  return {
    install(next) {
      const first = toggle === null;
      toggle = next;
      if (!first) return;
      env.target?.addEventListener(MEDIA_TOGGLE_EVENT, press);
      setHandlers(press);
      if (env.mediaSession) {
        if (env.makeMetadata) {
          env.mediaSession.metadata = env.makeMetadata({ title: 'corvela voice', artist: 'press play/pause to mute the mic' });
        }
        env.mediaSession.playbackState = 'playing';
      }
      startKeepAlive();
    },
    uninstall() {
      if (toggle === null) return;
      toggle = null;
      env.target?.removeEventListener(MEDIA_TOGGLE_EVENT, press);
      setHandlers(null);
      if (env.mediaSession) {
        env.mediaSession.metadata = null;
        env.mediaSession.playbackState = 'none';
      }
      if (keepAlive) {
        keepAlive.pause();
        keepAlive.currentTime = 0;
      }
    },
  };
}

// The voice session wired to this browser: its socket, microphone, speech,
// media keys, wake lock and storage.
import { getSettings, readToken } from '../../api/client';
import { Capture } from '../audio/capture';
import { primeAll, speakWith, stopAll, supportedFor } from '../speech/speakers';
import { Conversation } from './conversation';
import { Dictation } from './dictation';
import { createMediaSessionBridge, type MediaSessionBridge } from './mediaSession';
import { VoiceTransport } from './transport';
import type { SessionEnvironment } from './voiceSession';
import { createScreenWakeLock, type ScreenWakeLock } from './wakeLock';

const localStore = {
  get(key: string) {
    try {
      return window.localStorage.getItem(key);
    } catch {
      return null;
    }
  },
  set(key: string, value: string) {
    try {
      window.localStorage.setItem(key, value);
    } catch {
      // A browser without storage forgets the choice at the end of the visit.
    }
  },
};

// One of each per page, whatever the number of visits: the keep-alive sound is made once.
let pageMediaSession: MediaSessionBridge | null = null;
let pageWakeLock: ScreenWakeLock | null = null;

export const browserSessionEnvironment = (): SessionEnvironment => ({
  readToken,
  getSettings,
  createTransport: (token, callbacks) => new VoiceTransport(token, callbacks),
  openCapture: (callbacks, options) => Capture.open(callbacks, options),
  speech: { prime: primeAll, speak: speakWith, stop: stopAll, supported: supportedFor },
  mediaSession: (pageMediaSession ??= createMediaSessionBridge()),
  wakeLock: (pageWakeLock ??= createScreenWakeLock()),
  storage: localStore,
  setTimer: (callback, ms) => setTimeout(callback, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  createConversation: (hooks) => new Conversation(hooks),
  createDictation: (callbacks) => new Dictation(callbacks),
});

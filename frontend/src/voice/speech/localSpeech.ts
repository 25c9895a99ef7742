// Replies synthesised by the service and played from the WAV file it returns.
import { speak as speakOnService } from '../../api/client';
import { guarded, realTimers, safetyMs, type Speaker, type Timers } from './speaker';
import { toSpeechText } from './speechText';

const SAFETY_BASE_MS = 8000;

/** A 44-byte WAV header of no samples (16000 Hz, one channel, 16 bits): plays nothing, unlocks output. */
export const EMPTY_WAV = 'data:audio/wav;base64,UklGRiQAAABXQVZFZm10IBAAAAABAAEAgD4AAAB9AAACABAAZGF0YQAAAAA=';

export interface PlaybackEnvironment extends Timers {
  /** A new audio element, or undefined where the page has none. */
  createAudio: (() => HTMLAudioElement) | undefined;
  synthesise: (text: string) => Promise<ArrayBuffer>;
  createObjectURL: (blob: Blob) => string;
  revokeObjectURL: (url: string) => void;
}

const browserEnvironment = (): PlaybackEnvironment => ({
  ...realTimers,
  createAudio: typeof Audio === 'undefined' ? undefined : () => new Audio(),
  synthesise: speakOnService,
  createObjectURL: (blob) => URL.createObjectURL(blob),
  revokeObjectURL: (url) => URL.revokeObjectURL(url),
});

export function createLocalSpeech(env: PlaybackEnvironment = browserEnvironment()): Speaker {
  let element: HTMLAudioElement | null = null;
  let objectUrl = '';
  let generation = 0;

  const supported = () => env.createAudio !== undefined;
  const audio = () => (element ??= env.createAudio!());

  function forgetUrl() {
    if (objectUrl) env.revokeObjectURL(objectUrl);
    objectUrl = '';
  }

  function stop() {
    generation += 1;
    if (!element) return;
    element.onended = null;
    element.onerror = null;
    element.pause();
    element.removeAttribute('src');
    element.load();
    forgetUrl();
  }

  return {
    supported,
    prime() {
      if (!supported()) return;
      const el = audio();
      el.src = EMPTY_WAV;
      el.play().catch(() => {});
    },
    speak(markdown, done) {
      const text = toSpeechText(markdown);
      if (!supported() || text.trim() === '') {
        done();
        return;
      }
      stop();
      const finish = guarded(done, safetyMs(SAFETY_BASE_MS, text), env);
      const mine = generation;
      env.synthesise(text).then(
        (bytes) => {
          // Stopped while the audio was on its way: it never plays; the safety timer ends it.
          if (mine !== generation) return;
          const el = audio();
          forgetUrl();
          objectUrl = env.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
          el.onended = finish;
          el.onerror = finish;
          el.src = objectUrl;
          el.play().catch(finish);
        },
        finish,
      );
    },
    stop,
  };
}

export const LocalSpeech = createLocalSpeech();

// Replies spoken by the web view's own speech synthesis.
import { guarded, realTimers, safetyMs, type Speaker, type Timers } from './speaker';
import { toSpeechText } from './speechText';

const SAFETY_BASE_MS = 3000;
const RATE = 1.05;

export interface SynthesisEnvironment extends Timers {
  synthesis: () => SpeechSynthesis | undefined;
  utterance: (text: string) => SpeechSynthesisUtterance;
}

const browserEnvironment: SynthesisEnvironment = {
  ...realTimers,
  synthesis: () => (typeof window !== 'undefined' ? window.speechSynthesis : undefined),
  utterance: (text) => new SpeechSynthesisUtterance(text),
};

export function createBrowserSpeech(env: SynthesisEnvironment = browserEnvironment): Speaker {
  const supported = () => env.synthesis() !== undefined;

  function stop() {
    const synthesis = env.synthesis();
    // The cancelled utterance's end or error event, or else its safety timer, runs its callback.
    if (synthesis && (synthesis.speaking || synthesis.pending)) synthesis.cancel();
  }

  return {
    supported,
    prime() {
      const synthesis = env.synthesis();
      if (!synthesis) return;
      const silent = env.utterance('');
      silent.volume = 0;
      synthesis.speak(silent);
    },
    speak(markdown, done) {
      const text = toSpeechText(markdown);
      const synthesis = env.synthesis();
      if (!synthesis || text.trim() === '') {
        done();
        return;
      }
      stop();
      const finish = guarded(done, safetyMs(SAFETY_BASE_MS, text), env);
      const utterance = env.utterance(text);
      utterance.rate = RATE;
      utterance.onend = finish;
      utterance.onerror = finish;
      synthesis.speak(utterance);
    },
    stop,
  };
}

export const BrowserSpeech = createBrowserSpeech();

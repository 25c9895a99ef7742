// The reply speaker that the settings' `tts_engine` names, and the page's
// operations over both speakers.
import { BrowserSpeech } from './browserSpeech';
import { LocalSpeech } from './localSpeech';
import type { Speaker } from './speaker';

/** "local" is the service's synthesis; every other value the browser's own. */
export const speakerFor = (engine: string): Speaker => (engine === 'local' ? LocalSpeech : BrowserSpeech);

export const supportedFor = (engine: string) => speakerFor(engine).supported();

export const speakWith = (engine: string, markdown: string, done: () => void) =>
  speakerFor(engine).speak(markdown, done);

export function primeAll(): void {
  BrowserSpeech.prime();
  LocalSpeech.prime();
}

export function stopAll(): void {
  BrowserSpeech.stop();
  LocalSpeech.stop();
}

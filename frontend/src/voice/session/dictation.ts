// Dictation: one push-to-talk recording, transcribed by the service and handed
// to the typing box. It never touches the voice socket.
import { describeError, transcribe } from '../../api/client';
import { Capture, type CaptureCallbacks, type CaptureOptions, type VoiceCapture } from '../audio/capture';
import { deadMicrophoneText, openFailureText, permissionRefused } from './microphoneTexts';
import { voiceLog } from '../audio/voiceLog';
import { encodeWav, recordedSeconds } from '../dsp/wav';

export type DictationState = 'idle' | 'starting' | 'recording' | 'transcribing';

export const TICK_MS = 250;
export const MAX_RECORDING_S = 120;
export const TRANSCRIBE_TIMEOUT_MS = 60_000;
export const MIN_RECORDED_S = 0.25;

export const TEXT_PERMISSION = 'microphone permission denied — type it instead, or allow it and tap again';
export const TEXT_NO_AUDIO = 'no audio came from the microphone — check it is not muted';
export const TEXT_NOTHING_HEARD = 'nothing was heard in that one — try again';
export const TEXT_TOO_LONG = 'transcription took too long — the recording is gone, sorry; try a shorter one';

export interface DictationCallbacks {
  onText: (text: string) => void;
  onError: (text: string) => void;
}

export interface DictationEnvironment {
  openCapture: (callbacks: CaptureCallbacks, options: CaptureOptions) => Promise<VoiceCapture>;
  transcribe: (wav: ArrayBuffer, signal: AbortSignal) => Promise<{ text?: string }>;
  now: () => number;
  setTimer: (callback: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  setTicker: (callback: () => void, ms: number) => unknown;
  clearTicker: (handle: unknown) => void;
}

const browserEnvironment: DictationEnvironment = {
  openCapture: (callbacks, options) => Capture.open(callbacks, options),
  transcribe: (wav, signal) => transcribe(wav, signal),
  now: () => Date.now(),
  setTimer: (callback, ms) => setTimeout(callback, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  setTicker: (callback, ms) => setInterval(callback, ms),
  clearTicker: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};

const twoDecimals = (value: number) => Math.round(value * 100) / 100;

export class Dictation {
  state: DictationState = 'idle';
  seconds = 0;
  private capture: VoiceCapture | null = null;
  private chunks: ArrayBuffer[] = [];
  private startedAt = 0;
  private died = false;
  private abort: AbortController | null = null;
  private generation = 0;
  private ticker: unknown = null;
  private readonly listeners = new Set<() => void>();

  constructor(
    private callbacks: DictationCallbacks,
    private readonly env: DictationEnvironment = browserEnvironment,
  ) {}

  /** The page hands over its latest callbacks on every render. */
  setCallbacks(callbacks: DictationCallbacks): void {
    this.callbacks = callbacks;
  }

  /** Calls `listener` after every change of state or seconds; returns the unsubscribe. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  toggle(): void {
    if (this.state === 'idle') void this.start();
    else if (this.state === 'recording') void this.stop();
  }

  cancel(): void {
    this.generation += 1;
    this.abort?.abort();
    this.abort = null;
    this.stopTicking();
    const capture = this.capture;
    this.capture = null;
    this.chunks = [];
    capture?.close();
    this.set('idle', 0);
  }

  private set(state: DictationState, seconds = this.seconds): void {
    if (state === this.state && seconds === this.seconds) return;
    this.state = state;
    this.seconds = seconds;
    for (const listener of this.listeners) listener();
  }

  private stopTicking(): void {
    if (this.ticker !== null) this.env.clearTicker(this.ticker);
    this.ticker = null;
  }

  private async start(): Promise<void> {
    const mine = ++this.generation;
    // This recording's own list: a cancelled one's late chunks land where nobody reads them.
    const chunks: ArrayBuffer[] = [];
    this.chunks = chunks;
    this.died = false;
    this.set('starting', 0);
    let capture: VoiceCapture;
    try {
      capture = await this.env.openCapture(
        {
          onChunk: (pcm) => chunks.push(pcm),
          onInputDead: () => {
            this.died = true;
            this.callbacks.onError(deadMicrophoneText());
          },
        },
        { continuous: true },
      );
    } catch (error) {
      if (mine !== this.generation) return;
      this.callbacks.onError(permissionRefused(error) ? TEXT_PERMISSION : openFailureText(error));
      this.set('idle');
      return;
    }
    if (mine !== this.generation) {
      capture.close();
      return;
    }
    this.capture = capture;
    this.startedAt = this.env.now();
    voiceLog('dictation', 'recording', { sampleRate: capture.sampleRate });
    this.set('recording', 0);
    this.ticker = this.env.setTicker(() => this.tick(), TICK_MS);
  }

  private tick(): void {
    if (this.state !== 'recording') return;
    const elapsed = Math.floor((this.env.now() - this.startedAt) / 1000);
    this.set('recording', elapsed);
    if (elapsed >= MAX_RECORDING_S) void this.stop();
  }

  private async stop(): Promise<void> {
    const mine = ++this.generation;
    this.stopTicking();
    const heldS = (this.env.now() - this.startedAt) / 1000;
    this.set('transcribing');
    const capture = this.capture;
    this.capture = null;
    if (capture) {
      // The last partial chunk arrives with the flush, so it is taken before stopping.
      await capture.flush();
      capture.close();
    }
    if (mine !== this.generation) return;
    const chunks = this.chunks;
    this.chunks = [];
    this.set('transcribing', 0);
    const recordedS = capture ? recordedSeconds(chunks, capture.sampleRate) : 0;
    voiceLog('dictation', 'stopped', {
      heldS: twoDecimals(heldS),
      recordedS: twoDecimals(recordedS),
      chunks: chunks.length,
      inputDead: this.died,
    });
    if (!capture) {
      this.set('idle');
      return;
    }
    if (recordedS < MIN_RECORDED_S) {
      if (this.died) this.callbacks.onError(deadMicrophoneText());
      else if (heldS >= MIN_RECORDED_S) this.callbacks.onError(TEXT_NO_AUDIO);
      this.set('idle');
      return;
    }
    await this.transcribe(encodeWav(chunks, capture.sampleRate), mine);
  }

  private async transcribe(wav: ArrayBuffer, mine: number): Promise<void> {
    const abort = new AbortController();
    this.abort = abort;
    let timedOut = false;
    const timer = this.env.setTimer(() => {
      timedOut = true;
      abort.abort();
    }, TRANSCRIBE_TIMEOUT_MS);
    const stale = () => mine !== this.generation;
    try {
      const answer = await this.env.transcribe(wav, abort.signal);
      const text = (typeof answer?.text === 'string' ? answer.text : '').trim();
      voiceLog('dictation', 'transcribed', { chars: text.length, stale: stale() });
      if (stale()) return;
      if (text) this.callbacks.onText(text);
      else this.callbacks.onError(this.died ? deadMicrophoneText() : TEXT_NOTHING_HEARD);
    } catch (error) {
      voiceLog('dictation', 'transcription failed', { aborted: abort.signal.aborted, error: String(error) });
      if (!stale()) this.callbacks.onError(timedOut ? TEXT_TOO_LONG : `could not transcribe that: ${describeError(error)}`);
    } finally {
      this.env.clearTimer(timer);
      if (this.abort === abort) this.abort = null;
      if (!stale()) this.set('idle');
    }
  }
}

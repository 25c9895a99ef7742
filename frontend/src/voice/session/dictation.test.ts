import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../api/client';
import type { CaptureCallbacks, VoiceCapture } from '../audio/capture';
import {
  Dictation,
  TEXT_NO_AUDIO,
  TEXT_NOTHING_HEARD,
  TEXT_PERMISSION,
  TEXT_TOO_LONG,
  type DictationEnvironment,
} from './dictation';

const RATE = 16000;
/** One chunk of `seconds` of audio at 16 kHz. */
const audio = (seconds: number) => new ArrayBuffer(Math.round(seconds * RATE) * 2);

interface Rig {
  dictation: Dictation;
  texts: string[];
  errors: string[];
  callbacks: () => CaptureCallbacks;
  capture: VoiceCapture & { close: ReturnType<typeof vi.fn> };
  transcribe: ReturnType<typeof vi.fn>;
  /** What the flush delivers before it resolves, like the processor's last partial chunk. */
  flushDelivers: ArrayBuffer[];
}

function rig(open?: () => Promise<VoiceCapture>): Rig {
  let callbacks: CaptureCallbacks | null = null;
  const flushDelivers: ArrayBuffer[] = [];
  const capture = {
    sampleRate: RATE,
    setMuted: vi.fn(),
    setDucked: vi.fn(),
    flush: vi.fn(async () => {
      for (const chunk of flushDelivers) callbacks!.onChunk(chunk);
    }),
    close: vi.fn(),
  };
  const transcribe = vi.fn(async () => ({ text: 'hello there' }));
  const env: DictationEnvironment = {
    openCapture: async (given) => {
      callbacks = given;
      return open ? open() : capture;
    },
    transcribe,
    now: () => Date.now(),
    setTimer: (callback, ms) => setTimeout(callback, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    setTicker: (callback, ms) => setInterval(callback, ms),
    clearTicker: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
  };
  const texts: string[] = [];
  const errors: string[] = [];
  const dictation = new Dictation({ onText: (t) => texts.push(t), onError: (e) => errors.push(e) }, env);
  return { dictation, texts, errors, callbacks: () => callbacks!, capture, transcribe, flushDelivers };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

async function recording(r: Rig) {
  r.dictation.toggle();
  expect(r.dictation.state).toBe('starting');
  await settle();
  expect(r.dictation.state).toBe('recording');
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  vi.spyOn(console, 'debug').mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

describe('Dictation', () => {
  it('counts whole seconds every 250 ms and sends the recording, flushed last chunk included', async () => {
    const r = rig();
    await recording(r);
    r.callbacks().onChunk(audio(1));
    await vi.advanceTimersByTimeAsync(1750);
    expect(r.dictation.seconds).toBe(1);
    await vi.advanceTimersByTimeAsync(250);
    expect(r.dictation.seconds).toBe(2);
    r.flushDelivers.push(audio(0.5));
    r.dictation.toggle();
    expect(r.dictation.state).toBe('transcribing');
    await settle();
    const wav = r.transcribe.mock.calls[0][0] as ArrayBuffer;
    expect(wav.byteLength).toBe(44 + 1.5 * RATE * 2);
    expect(r.capture.close).toHaveBeenCalled();
    expect(r.texts).toEqual(['hello there']);
    expect(r.dictation.state).toBe('idle');
    expect(r.dictation.seconds).toBe(0);
  });

  it('stops itself at 120 s and transcribes', async () => {
    const r = rig();
    await recording(r);
    r.callbacks().onChunk(audio(2));
    await vi.advanceTimersByTimeAsync(119_750);
    expect(r.dictation.state).toBe('recording');
    await vi.advanceTimersByTimeAsync(250);
    await settle();
    expect(r.transcribe).toHaveBeenCalledTimes(1);
    expect(r.texts).toEqual(['hello there']);
  });

  it.each([
    ['a quick double tap says nothing', 100, []],
    ['a held button without audio says so', 1000, [TEXT_NO_AUDIO]],
  ])('%s', async (_, heldMs, errors) => {
    const r = rig();
    await recording(r);
    r.callbacks().onChunk(audio(0.2));
    await vi.advanceTimersByTimeAsync(heldMs);
    r.dictation.toggle();
    await settle();
    expect(r.transcribe).not.toHaveBeenCalled();
    expect(r.errors).toEqual(errors);
    expect(r.dictation.state).toBe('idle');
  });

  it('reports the dead microphone when it died and too little was recorded', async () => {
    const r = rig();
    await recording(r);
    r.callbacks().onInputDead!();
    await vi.advanceTimersByTimeAsync(1000);
    r.dictation.toggle();
    await settle();
    expect(r.errors).toEqual([
      'the microphone stopped sending audio — close the app fully and reopen it',
      'the microphone stopped sending audio — close the app fully and reopen it',
    ]);
  });

  it.each([
    ['an empty transcription', async () => ({ text: '' }), TEXT_NOTHING_HEARD],
    [
      'a failed transcription, worded by its detail',
      async () => Promise.reject(new ApiError(503, '{"detail":"pocketsphinx is not installed"}')),
      'could not transcribe that: pocketsphinx is not installed',
    ],
  ])('reports %s', async (_, answer, error) => {
    const r = rig();
    r.transcribe.mockImplementation(answer);
    await recording(r);
    r.callbacks().onChunk(audio(1));
    r.dictation.toggle();
    await settle();
    expect(r.errors).toEqual([error]);
    expect(r.dictation.state).toBe('idle');
  });

  it('aborts a transcription after 60 s and says the recording is gone', async () => {
    const r = rig();
    r.transcribe.mockImplementation(
      (_wav: ArrayBuffer, signal: AbortSignal) =>
        new Promise((_, reject) => signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))),
    );
    await recording(r);
    r.callbacks().onChunk(audio(1));
    r.dictation.toggle();
    await vi.advanceTimersByTimeAsync(59_999);
    expect(r.dictation.state).toBe('transcribing');
    await vi.advanceTimersByTimeAsync(1);
    expect(r.errors).toEqual([TEXT_TOO_LONG]);
    expect(r.dictation.state).toBe('idle');
  });

  it('cancelling while transcribing aborts the request and ignores its late answer', async () => {
    const r = rig();
    let answer: (value: { text: string }) => void = () => {};
    let signal: AbortSignal | null = null;
    r.transcribe.mockImplementation((_wav: ArrayBuffer, given: AbortSignal) => {
      signal = given;
      return new Promise((resolve) => (answer = resolve));
    });
    await recording(r);
    r.callbacks().onChunk(audio(1));
    r.dictation.toggle();
    await settle();
    r.dictation.cancel();
    expect(signal!.aborted).toBe(true);
    expect(r.dictation.state).toBe('idle');
    answer({ text: 'too late' });
    await settle();
    expect(r.texts).toEqual([]);
    expect(r.errors).toEqual([]);
  });

  it('stops a microphone that opens after the start was cancelled', async () => {
    let open: (capture: VoiceCapture) => void = () => {};
    const r = rig(() => new Promise((resolve) => (open = resolve)));
    r.dictation.toggle();
    r.dictation.cancel();
    open(r.capture);
    await settle();
    expect(r.capture.close).toHaveBeenCalled();
    expect(r.dictation.state).toBe('idle');
  });

  it.each([
    [Object.assign(new Error('Permission denied'), { name: 'NotAllowedError' }), TEXT_PERMISSION],
    [Object.assign(new Error('Requested device not found'), { name: 'NotFoundError' }),
      'could not open the microphone: NotFoundError: Requested device not found'],
  ])('words a microphone that does not open (%s)', async (error, text) => {
    const r = rig(() => Promise.reject(error));
    r.dictation.toggle();
    await settle();
    expect(r.errors).toEqual([text]);
    expect(r.dictation.state).toBe('idle');
  });

  it('ignores toggles while starting or transcribing', async () => {
    const r = rig();
    r.dictation.toggle();
    r.dictation.toggle();
    await settle();
    expect(r.dictation.state).toBe('recording');
  });
});

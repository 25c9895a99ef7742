import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Capture, type CaptureCallbacks, type CaptureEnvironment, type CaptureOptions } from './capture';
import { VadProcessor, type ProcessorOptions } from './vadProcessor';
import { block } from '../detectors/testdata/fixtures';

class FakeTrack extends EventTarget {
  enabled = true;
  muted = false;
  readyState: 'live' | 'ended' = 'live';
  label = 'fake microphone';
  stopped = false;
  stop() {
    this.stopped = true;
    this.readyState = 'ended';
  }
}

function fakeStream(track = new FakeTrack()) {
  return { track, stream: { getAudioTracks: () => [track], getTracks: () => [track] } as unknown as MediaStream };
}

/**
 * A browser around real processors: each processor node runs a VadProcessor
 * whose posts come back through the node's port, as the audio thread's would.
 */
function world({ rate = 16000, streams = [fakeStream()], weights = Promise.resolve({}) as Promise<never> } = {}) {
  const logs: { source: string; message: string; data?: Record<string, unknown> }[] = [];
  const processors: { vad: VadProcessor; options: ProcessorOptions; feed: (b: Float32Array, n?: number) => void }[] = [];
  let timers: { callback: () => void; at: number; handle: number }[] = [];
  let now = 0;
  let handles = 0;
  const contexts: { options: AudioContextOptions; closed: boolean }[] = [];
  const queue = [...streams];
  const env: CaptureEnvironment = {
    getUserMedia: vi.fn(async () => {
      const next = queue.shift();
      if (!next) throw new DOMException('Permission denied', 'NotAllowedError');
      return next.stream;
    }),
    createContext: (options) => {
      const record = { options, closed: false };
      contexts.push(record);
      return {
        sampleRate: rate,
        state: 'running',
        resume: async () => {},
        close: async () => {
          record.closed = true;
        },
        audioWorklet: { addModule: async () => {} },
        destination: {},
        createGain: () => ({ gain: { value: 1 }, connect: () => {} }),
        createMediaStreamSource: () => ({ connect: () => {}, disconnect: () => {} }),
      } as unknown as AudioContext;
    },
    workletUrl: 'worklet.js',
    createProcessor: (_context, options) => {
      // Like a real port, it holds messages until a handler is set.
      const held: unknown[] = [];
      let handler: ((e: { data: unknown }) => void) | null = null;
      const port = {
        get onmessage() {
          return handler;
        },
        set onmessage(next) {
          handler = next;
          for (const data of held.splice(0)) next?.({ data });
        },
        postMessage: (m: never) => vad.receive(m),
      };
      const vad = new VadProcessor(options, {
        sampleRate: rate,
        now: () => 0,
        post: (message) => (handler ? handler({ data: message }) : held.push(message)),
      });
      processors.push({ vad, options, feed: (b, n = 1) => Array.from({ length: n }, () => vad.process(b)) });
      return { port, connect: () => {}, disconnect: () => {} } as unknown as AudioWorkletNode;
    },
    loadSileroWeights: () => weights,
    compileFvad: () => Promise.reject(new Error('no wasm here')),
    setTimer: (callback, ms) => {
      timers.push({ callback, at: now + ms, handle: ++handles });
      return handles;
    },
    clearTimer: (handle) => {
      timers = timers.filter((t) => t.handle !== handle);
    },
  };
  const advance = (ms: number) => {
    now += ms;
    const due = timers.filter((t) => t.at <= now);
    timers = timers.filter((t) => t.at > now);
    for (const t of due) t.callback();
  };
  const calls = { chunks: 0, starts: 0, ends: 0, levels: 0, dead: 0 };
  const callbacks: CaptureCallbacks = {
    onChunk: () => calls.chunks++,
    onSpeechStart: () => calls.starts++,
    onEndOfTurn: () => calls.ends++,
    onLevel: () => calls.levels++,
    onInputDead: () => calls.dead++,
  };
  const open = (options: CaptureOptions = {}) => Capture.open(callbacks, options, env);
  const logged = (message: string) => logs.filter((l) => l.source === 'capture' && l.message === message);
  return { env, processors, contexts, calls, open, advance, logs, logged, last: () => processors[processors.length - 1] };
}

let w: ReturnType<typeof world>;
let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'debug').mockImplementation((line: string, data: unknown) => {
    const match = /^voice\[(.*?)\] (.*)$/.exec(line);
    if (match) w?.logs.push({ source: match[1], message: match[2], data: (data || undefined) as Record<string, unknown> });
  });
});
afterEach(() => vi.restoreAllMocks());

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('Capture', () => {
  it('passes only levels while muted', async () => {
    w = world();
    const capture = await w.open();
    capture.setMuted(true);
    w.last().feed(block(0.1), 300);
    w.last().feed(block(0), 300);
    expect(w.calls).toMatchObject({ chunks: 0, starts: 0, ends: 0, dead: 0 });
    expect(w.calls.levels).toBe(100);
    expect(w.env.getUserMedia).toHaveBeenCalledTimes(1);
    capture.setMuted(false);
    w.last().feed(block(0.1), 23);
    expect(w.calls.starts).toBe(1);
    expect(w.calls.chunks).toBeGreaterThan(0);
  });

  it('disables the microphone track while muted', async () => {
    const s = fakeStream();
    w = world({ streams: [s] });
    const capture = await w.open();
    capture.setMuted(true);
    expect(s.track.enabled).toBe(false);
    capture.setMuted(false);
    expect(s.track.enabled).toBe(true);
  });

  it('warns when a 48 kHz context cannot run silero', async () => {
    w = world({ rate: 48000, weights: Promise.resolve({ any: new Float32Array(1) }) as Promise<never> });
    const capture = await w.open({ detector: 'silero' });
    expect(capture.sampleRate).toBe(48000);
    expect(w.last().vad.engine).toBe('energy');
    expect(w.last().options.sileroWeights).not.toBeNull();
    expect(warn).toHaveBeenCalledWith('voice: asked for the silero turn detector, running energy — unsupported at 48000 Hz');
    expect(w.logged('detector running')[0].data).toEqual({ engine: 'energy', asked: 'silero', fellBack: true, sampleRate: 48000 });
  });

  it('names the model failure when silero could not load, and hands the processor no weights', async () => {
    w = world({ weights: Promise.reject(new Error('silero: /models/x.onnx answered 404')) });
    await w.open({ detector: 'silero' });
    expect(w.last().options.sileroWeights).toBeNull();
    expect(w.logged('silero model unavailable')[0].data).toEqual({ error: 'silero: /models/x.onnx answered 404' });
    expect(warn).toHaveBeenCalledWith(
      'voice: asked for the silero turn detector, running energy — its model did not load (silero: /models/x.onnx answered 404)',
    );
  });

  it('loads no model for a continuous capture and builds no detector', async () => {
    const load = vi.fn(() => Promise.resolve({}) as Promise<never>);
    w = world();
    w.env.loadSileroWeights = load;
    await w.open({ continuous: true, detector: 'silero' });
    expect(load).not.toHaveBeenCalled();
    expect(w.last().vad.engine).toBeNull();
    expect(warn).not.toHaveBeenCalled();
  });

  it('fails with the refusal when the microphone is refused', async () => {
    w = world({ streams: [] });
    await expect(w.open()).rejects.toThrow('Permission denied');
    expect(w.logged('microphone refused')[0].data).toEqual({ error: 'NotAllowedError: Permission denied' });
  });

  it('falls back to the system rate when 16 kHz cannot be had', async () => {
    w = world();
    const create = w.env.createContext;
    w.env.createContext = (options) => {
      if (options.sampleRate) throw new DOMException('unsupported rate', 'NotSupportedError');
      return create(options);
    };
    await w.open();
    expect(w.contexts.map((c) => c.options)).toEqual([{ latencyHint: 'interactive' }]);
  });

  it('reopens a dead microphone once, silently, and gives up on the second death', async () => {
    const first = fakeStream();
    const second = fakeStream();
    w = world({ streams: [first, second] });
    await w.open();
    w.last().feed(block(0), 250);
    await flush();
    expect(first.track.stopped).toBe(true);
    expect(w.processors).toHaveLength(2);
    expect(w.logged('microphone reopened')).toHaveLength(1);
    expect(w.logged('input died')[0].data).toEqual({ reason: 'no audio from the microphone', zeroBlocks: 250, recovering: true });
    expect(w.calls.dead).toBe(0);
    second.track.dispatchEvent(new Event('ended'));
    expect(w.calls.dead).toBe(1);
    expect(w.logged('input died')[1].data).toEqual({ reason: 'track ended', recovering: false });
    second.track.dispatchEvent(new Event('mute'));
    expect(w.calls.dead).toBe(1);
  });

  it('declares the microphone dead when it cannot be reopened', async () => {
    const only = fakeStream();
    w = world({ streams: [only] });
    await w.open();
    only.track.dispatchEvent(new Event('mute'));
    await flush();
    expect(w.logged('could not reopen the microphone')).toHaveLength(1);
    expect(w.calls.dead).toBe(1);
  });

  it('stops the new tracks when the capture was stopped during a reopen', async () => {
    const first = fakeStream();
    const second = fakeStream();
    w = world({ streams: [first, second] });
    const capture = await w.open();
    first.track.dispatchEvent(new Event('ended'));
    capture.close();
    await flush();
    expect(second.track.stopped).toBe(true);
    expect(w.processors).toHaveLength(1);
    expect(w.calls.dead).toBe(0);
  });

  it('treats a track that is already ended as a death', async () => {
    const ended = fakeStream();
    ended.track.readyState = 'ended';
    w = world({ streams: [ended, fakeStream()] });
    await w.open();
    await flush();
    expect(w.logged('input died')[0].data).toMatchObject({ reason: 'track already ended' });
    expect(w.processors).toHaveLength(2);
  });

  it('flushes through the processor, or gives up after 160 ms', async () => {
    w = world();
    const capture = await w.open();
    w.last().feed(block(0.1), 25);
    const chunksBefore = w.calls.chunks;
    await capture.flush();
    expect(w.calls.chunks).toBe(chunksBefore + 1);

    // A processor that never answers.
    w.last().vad.receive = () => {};
    let done = false;
    const pending = capture.flush().then(() => (done = true));
    w.advance(159);
    await flush();
    expect(done).toBe(false);
    w.advance(1);
    await pending;
    expect(w.logged('flush timed out')[0].data).toEqual({ ms: 160 });
  });

  it('stops the tracks and closes the context', async () => {
    const s = fakeStream();
    w = world({ streams: [s] });
    const capture = await w.open();
    capture.close();
    expect(s.track.stopped).toBe(true);
    expect(w.contexts[0].closed).toBe(true);
    expect(w.logged('stopping')[0].data).toEqual({ sampleRate: 16000 });
    await expect(capture.flush()).resolves.toBeUndefined();
  });

  // Where building the graph can throw, and how to make it throw there.
  const refuse = (error: Error) => () => {
    throw error;
  };
  const breakContext = (env: CaptureEnvironment, part: 'createMediaStreamSource' | 'createGain') => {
    const create = env.createContext;
    env.createContext = (options) => ({ ...create(options), [part]: refuse(new Error(`${part} refused`)) }) as unknown as AudioContext;
  };
  const breakers: [string, (env: CaptureEnvironment) => void][] = [
    ['the processor', (env) => (env.createProcessor = refuse(new DOMException('no such processor', 'InvalidStateError')))],
    ['the microphone source', (env) => breakContext(env, 'createMediaStreamSource')],
    ['the silent output', (env) => breakContext(env, 'createGain')],
  ];

  it.each(breakers)('fails the open, releasing the microphone and the context, when %s cannot be built', async (_where, breakAt) => {
    const s = fakeStream();
    w = world({ streams: [s] });
    breakAt(w.env);
    await expect(w.open()).rejects.toThrow();
    expect(s.track.stopped).toBe(true);
    expect(w.contexts.map((c) => c.closed)).toEqual([true]);
    expect(w.logged('audio graph failed')).toHaveLength(1);
  });

  it('declares the microphone dead, released, when the graph cannot be rebuilt on a reopen', async () => {
    const first = fakeStream();
    const second = fakeStream();
    w = world({ streams: [first, second] });
    await w.open();
    w.env.createProcessor = refuse(new DOMException('no such processor', 'InvalidStateError'));
    first.track.dispatchEvent(new Event('ended'));
    await flush();
    expect(second.track.stopped).toBe(true);
    expect(w.contexts[0].closed).toBe(true);
    expect(w.calls.dead).toBe(1);
    expect(w.logged('could not rebuild the audio graph')[0].data).toEqual({ error: 'InvalidStateError: no such processor' });
  });

  it('tells the processor when replies duck the detector, also after a reopen', async () => {
    w = world({ streams: [fakeStream(), fakeStream()] });
    const capture = await w.open();
    capture.setDucked(true);
    w.last().feed(block(0.05), 30);
    expect(w.calls.starts).toBe(0);
    w.last().feed(block(0), 250);
    await flush();
    w.last().feed(block(0.05), 30);
    expect(w.calls.starts).toBe(0);
  });
});

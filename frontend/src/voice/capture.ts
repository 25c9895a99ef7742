// The main-thread half of capture: opens the microphone, builds the Web Audio
// graph around the "corvela-vad" processor, turns its messages into callbacks,
// and reopens a microphone that died, once. A graph that fails to build leaves
// neither the microphone nor the audio context open.
import workletUrl from './worklet.ts?worker&url';
import type { Engine } from './detector';
import { compileFvad } from './fvadModule';
import { loadSileroWeights } from './sileroModel';
import type { SileroWeights } from './sileroNet';
import { PROCESSOR_DEFAULTS, PROCESSOR_NAME, type ProcessorOptions } from './vadProcessor';
import { voiceLog } from './voiceLog';

export const FLUSH_TIMEOUT_MS = 160;
const TARGET_RATE = 16000;

export interface CaptureCallbacks {
  onChunk: (pcm: ArrayBuffer) => void;
  onSpeechStart?: () => void;
  onEndOfTurn?: () => void;
  onLevel?: (rms: number) => void;
  /** The microphone died and could not be brought back. */
  onInputDead?: () => void;
}

export interface CaptureOptions {
  /** Push-to-talk: every block is recorded and no detector runs. */
  continuous?: boolean;
  detector?: string;
  vadMode?: string;
  sileroThreshold?: string;
}

export interface VoiceCapture {
  readonly sampleRate: number;
  setMuted(muted: boolean): void;
  setDucked(ducked: boolean): void;
  /** Resolves once the processor has posted its pending audio, or after 160 ms. */
  flush(): Promise<void>;
  stop(): void;
}

/** What capture needs of the browser; tests replace it. */
export interface CaptureEnvironment {
  getUserMedia: (constraints: MediaStreamConstraints) => Promise<MediaStream>;
  createContext: (options: AudioContextOptions) => AudioContext;
  workletUrl: string;
  createProcessor: (context: AudioContext, options: ProcessorOptions) => AudioWorkletNode;
  loadSileroWeights: () => Promise<SileroWeights>;
  compileFvad: () => Promise<WebAssembly.Module>;
  setTimer: (callback: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
}

const browserEnvironment = (): CaptureEnvironment => ({
  getUserMedia: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
  createContext: (options) => new AudioContext(options),
  workletUrl,
  createProcessor: (context, processorOptions) =>
    new AudioWorkletNode(context, PROCESSOR_NAME, { numberOfInputs: 1, numberOfOutputs: 1, processorOptions }),
  loadSileroWeights,
  compileFvad,
  setTimer: (callback, ms) => setTimeout(callback, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
});

const MICROPHONE: MediaStreamConstraints = {
  audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: 1 },
};

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

type Outcome<T> = { value: T; error?: undefined } | { value?: undefined; error: string };
const settle = <T>(promise: Promise<T>): Promise<Outcome<T>> =>
  promise.then(
    (value) => ({ value }),
    (error: unknown) => ({ error: errorText(error) }),
  );

function stopTracks(stream: MediaStream): void {
  for (const track of stream.getTracks()) track.stop();
}

function closeContext(context: AudioContext | null): void {
  void context?.close().catch(() => {});
}

function createContext(env: CaptureEnvironment): AudioContext {
  try {
    return env.createContext({ sampleRate: TARGET_RATE, latencyHint: 'interactive' });
  } catch {
    return env.createContext({ latencyHint: 'interactive' });
  }
}

export async function openCapture(
  callbacks: CaptureCallbacks,
  options: CaptureOptions = {},
  env: CaptureEnvironment = browserEnvironment(),
): Promise<VoiceCapture> {
  const continuous = options.continuous ?? false;
  const asked = options.detector ?? 'energy';
  const vadMode = options.vadMode ?? '';
  const sileroThreshold = options.sileroThreshold ?? '';
  voiceLog('capture', 'starting', { continuous, detector: asked, vadMode, sileroThreshold });

  const silero = asked === 'silero' && !continuous ? settle(env.loadSileroWeights()) : null;
  const fvad = asked === 'webrtc' && !continuous ? settle(env.compileFvad()) : null;

  let stream: MediaStream;
  try {
    stream = await env.getUserMedia(MICROPHONE);
  } catch (error) {
    voiceLog('capture', 'microphone refused', { error: String(error) });
    throw error;
  }

  let context: AudioContext | null = null;
  let silent: GainNode;
  try {
    context = createContext(env);
    if (context.state === 'suspended') await context.resume();
    await context.audioWorklet.addModule(env.workletUrl);
    silent = context.createGain();
    silent.gain.value = 0;
    silent.connect(context.destination);
  } catch (error) {
    // A half-built capture must not leave the microphone on.
    voiceLog('capture', 'audio graph failed', { error: String(error) });
    stopTracks(stream);
    closeContext(context);
    throw error;
  }
  const audio = context;
  const sampleRate = audio.sampleRate;
  voiceLog('capture', 'audio graph up', { sampleRate, state: audio.state });

  const weights = silero ? await silero : null;
  if (weights?.error !== undefined) voiceLog('capture', 'silero model unavailable', { error: weights.error });
  else if (weights) voiceLog('capture', 'silero model ready', { tensors: Object.keys(weights.value).length });
  const fvadModule = fvad ? await fvad : null;
  if (fvadModule?.error !== undefined) voiceLog('capture', 'webrtc detector unavailable', { error: fvadModule.error });
  const modelError = weights?.error ?? fvadModule?.error;

  const processorOptions: ProcessorOptions = {
    ...PROCESSOR_DEFAULTS,
    continuous,
    detector: asked,
    vadMode,
    sileroThreshold,
    sileroWeights: weights?.value ?? null,
    fvadModule: fvadModule?.value ?? null,
  };

  let muted = false;
  let ducked = false;
  let stopped = false;
  let condition: 'live' | 'recovering' | 'recovered' | 'dead' = 'live';
  let source: MediaStreamAudioSourceNode | null = null;
  let node: AudioWorkletNode | null = null;
  let track: MediaStreamTrack | null = null;
  const flushes: { resolve: () => void; timer: unknown }[] = [];

  const settleFlushes = () => {
    for (const flush of flushes.splice(0)) {
      env.clearTimer(flush.timer);
      flush.resolve();
    }
  };

  const onTrackMuted = () => inputDied('track muted');
  const onTrackEnded = () => inputDied('track ended');

  function detectorRunning(engine: Engine) {
    const fellBack = engine !== asked;
    voiceLog('capture', 'detector running', { engine, asked, fellBack, sampleRate });
    if (!fellBack) return;
    const why = modelError !== undefined ? `its model did not load (${modelError})` : `unsupported at ${sampleRate} Hz`;
    console.warn(`voice: asked for the ${asked} turn detector, running ${engine} — ${why}`);
  }

  function handle(message: Record<string, unknown>) {
    switch (message.type) {
      case 'audio':
        if (!muted) callbacks.onChunk(message.pcm as ArrayBuffer);
        break;
      case 'speech-start':
        if (!muted) callbacks.onSpeechStart?.();
        break;
      case 'speech-end':
        if (!muted) callbacks.onEndOfTurn?.();
        break;
      case 'level':
        callbacks.onLevel?.(typeof message.rms === 'number' ? message.rms : 0);
        break;
      case 'debug':
        voiceLog(
          typeof message.source === 'string' ? message.source : 'worklet',
          String(message.message),
          message.data as Record<string, unknown> | undefined,
        );
        break;
      case 'detector':
        detectorRunning(message.engine as Engine);
        break;
      case 'dead-input':
        if (!muted) inputDied('no audio from the microphone', { zeroBlocks: message.blocks });
        break;
      case 'flushed':
        settleFlushes();
        break;
    }
  }

  function buildGraph(from: MediaStream) {
    track = from.getAudioTracks()[0] ?? null;
    voiceLog('capture', 'track', { label: track?.label, readyState: track?.readyState ?? 'none', muted: track?.muted });
    if (track) {
      track.enabled = !muted;
      track.addEventListener('mute', onTrackMuted);
      track.addEventListener('ended', onTrackEnded);
    }
    source = audio.createMediaStreamSource(from);
    node = env.createProcessor(audio, processorOptions);
    node.port.onmessage = (event: MessageEvent) => handle(event.data ?? {});
    if (ducked) node.port.postMessage({ type: 'ducked', value: true });
    source.connect(node);
    node.connect(silent);
    if (track?.readyState === 'ended') inputDied('track already ended');
  }

  function tearDown() {
    if (node) node.port.onmessage = null;
    track?.removeEventListener('mute', onTrackMuted);
    track?.removeEventListener('ended', onTrackEnded);
    source?.disconnect();
    node?.disconnect();
    source = null;
    node = null;
    track = null;
    stopTracks(stream);
  }

  function inputDied(reason: string, extra: Record<string, unknown> = {}) {
    if (stopped || condition === 'recovering' || condition === 'dead') return;
    if (condition === 'recovered') {
      voiceLog('capture', 'input died', { reason, ...extra, recovering: false });
      condition = 'dead';
      callbacks.onInputDead?.();
      return;
    }
    voiceLog('capture', 'input died', { reason, ...extra, recovering: true });
    condition = 'recovering';
    void reopen();
  }

  async function reopen() {
    tearDown();
    let fresh: MediaStream;
    try {
      fresh = await env.getUserMedia(MICROPHONE);
    } catch (error) {
      if (stopped) return;
      voiceLog('capture', 'could not reopen the microphone', { error: String(error) });
      condition = 'dead';
      callbacks.onInputDead?.();
      return;
    }
    if (stopped) {
      stopTracks(fresh);
      return;
    }
    stream = fresh;
    condition = 'recovered';
    try {
      buildGraph(stream);
    } catch (error) {
      voiceLog('capture', 'could not rebuild the audio graph', { error: String(error) });
      abandon();
      condition = 'dead';
      callbacks.onInputDead?.();
      return;
    }
    voiceLog('capture', 'microphone reopened');
  }

  /** Releases the microphone and the audio context of a capture that cannot go on. */
  function abandon() {
    settleFlushes();
    tearDown();
    closeContext(audio);
  }

  try {
    buildGraph(stream);
  } catch (error) {
    voiceLog('capture', 'audio graph failed', { error: String(error) });
    abandon();
    throw error;
  }

  return {
    sampleRate,
    setMuted(value: boolean) {
      voiceLog('capture', 'muted', { value });
      muted = value;
      if (track) track.enabled = !value;
    },
    setDucked(value: boolean) {
      voiceLog('capture', 'ducked', { value });
      ducked = value;
      node?.port.postMessage({ type: 'ducked', value });
    },
    flush() {
      if (!node) return Promise.resolve();
      const port = node.port;
      return new Promise<void>((resolve) => {
        const flush = {
          resolve,
          timer: env.setTimer(() => {
            flushes.splice(flushes.indexOf(flush), 1);
            voiceLog('capture', 'flush timed out', { ms: FLUSH_TIMEOUT_MS });
            resolve();
          }, FLUSH_TIMEOUT_MS),
        };
        flushes.push(flush);
        port.postMessage({ type: 'flush' });
      });
    },
    stop() {
      voiceLog('capture', 'stopping', { sampleRate });
      stopped = true;
      abandon();
    },
  };
}

// The main-thread half of capture: opens the microphone, builds the Web Audio
// graph around the "corvela-vad" processor, turns its messages into callbacks,
// and reopens a microphone that died, once. A graph that fails to build leaves
// neither the microphone nor the audio context open.
import workletUrl from './worklet.ts?worker&url';
import type { Engine } from '../detectors/detector';
import { compileFvad } from '../detectors/fvadModule';
import { loadSileroWeights } from '../detectors/sileroModel';
import type { SileroWeights } from '../detectors/sileroNet';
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
  close(): void;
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

type Condition = 'live' | 'recovering' | 'recovered' | 'dead';

/** What a capture is built with once its microphone, context and models are ready. */
interface Parts {
  callbacks: CaptureCallbacks;
  env: CaptureEnvironment;
  context: AudioContext;
  silent: GainNode;
  processorOptions: ProcessorOptions;
  /** The detector asked for, and why a model could not be had, to explain a fallback. */
  asked: string;
  modelError: string | undefined;
}

export class Capture implements VoiceCapture {
  readonly sampleRate: number;
  private muted = false;
  private ducked = false;
  private closed = false;
  private condition: Condition = 'live';
  private source: MediaStreamAudioSourceNode | null = null;
  private node: AudioWorkletNode | null = null;
  private track: MediaStreamTrack | null = null;
  private readonly flushes: { resolve: () => void; timer: unknown }[] = [];
  private readonly onTrackMuted = () => this.inputDied('track muted');
  private readonly onTrackEnded = () => this.inputDied('track ended');

  /** Opens the microphone and builds the graph; on failure nothing of it stays open. */
  static async open(
    callbacks: CaptureCallbacks,
    options: CaptureOptions = {},
    env: CaptureEnvironment = browserEnvironment(),
  ): Promise<Capture> {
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
    voiceLog('capture', 'audio graph up', { sampleRate: context.sampleRate, state: context.state });

    const weights = silero ? await silero : null;
    if (weights?.error !== undefined) voiceLog('capture', 'silero model unavailable', { error: weights.error });
    else if (weights) voiceLog('capture', 'silero model ready', { tensors: Object.keys(weights.value).length });
    const fvadModule = fvad ? await fvad : null;
    if (fvadModule?.error !== undefined) voiceLog('capture', 'webrtc detector unavailable', { error: fvadModule.error });

    const processorOptions: ProcessorOptions = {
      ...PROCESSOR_DEFAULTS,
      continuous,
      detector: asked,
      vadMode,
      sileroThreshold,
      sileroWeights: weights?.value ?? null,
      fvadModule: fvadModule?.value ?? null,
    };
    const capture = new Capture(
      { callbacks, env, context, silent, processorOptions, asked, modelError: weights?.error ?? fvadModule?.error },
      stream,
    );
    try {
      capture.buildGraph();
    } catch (error) {
      voiceLog('capture', 'audio graph failed', { error: String(error) });
      capture.abandon();
      throw error;
    }
    return capture;
  }

  private constructor(
    private readonly parts: Parts,
    private stream: MediaStream,
  ) {
    this.sampleRate = parts.context.sampleRate;
  }

  setMuted(value: boolean): void {
    voiceLog('capture', 'muted', { value });
    this.muted = value;
    if (this.track) this.track.enabled = !value;
  }

  setDucked(value: boolean): void {
    voiceLog('capture', 'ducked', { value });
    this.ducked = value;
    this.node?.port.postMessage({ type: 'ducked', value });
  }

  flush(): Promise<void> {
    if (!this.node) return Promise.resolve();
    const port = this.node.port;
    const { env } = this.parts;
    return new Promise<void>((resolve) => {
      const flush = {
        resolve,
        timer: env.setTimer(() => {
          this.flushes.splice(this.flushes.indexOf(flush), 1);
          voiceLog('capture', 'flush timed out', { ms: FLUSH_TIMEOUT_MS });
          resolve();
        }, FLUSH_TIMEOUT_MS),
      };
      this.flushes.push(flush);
      port.postMessage({ type: 'flush' });
    });
  }

  close(): void {
    voiceLog('capture', 'stopping', { sampleRate: this.sampleRate });
    this.closed = true;
    this.abandon();
  }

  private settleFlushes(): void {
    for (const flush of this.flushes.splice(0)) {
      this.parts.env.clearTimer(flush.timer);
      flush.resolve();
    }
  }

  private detectorRunning(engine: Engine): void {
    const { asked, modelError } = this.parts;
    const sampleRate = this.sampleRate;
    const fellBack = engine !== asked;
    voiceLog('capture', 'detector running', { engine, asked, fellBack, sampleRate });
    if (!fellBack) return;
    const why = modelError !== undefined ? `its model did not load (${modelError})` : `unsupported at ${sampleRate} Hz`;
    console.warn(`voice: asked for the ${asked} turn detector, running ${engine} — ${why}`);
  }

  private handle(message: Record<string, unknown>): void {
    const { callbacks } = this.parts;
    switch (message.type) {
      case 'audio':
        if (!this.muted) callbacks.onChunk(message.pcm as ArrayBuffer);
        break;
      case 'speech-start':
        if (!this.muted) callbacks.onSpeechStart?.();
        break;
      case 'speech-end':
        if (!this.muted) callbacks.onEndOfTurn?.();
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
        this.detectorRunning(message.engine as Engine);
        break;
      case 'dead-input':
        if (!this.muted) this.inputDied('no audio from the microphone', { zeroBlocks: message.blocks });
        break;
      case 'flushed':
        this.settleFlushes();
        break;
    }
  }

  private buildGraph(): void {
    const { context, env, processorOptions, silent } = this.parts;
    const track = this.stream.getAudioTracks()[0] ?? null;
    this.track = track;
    voiceLog('capture', 'track', { label: track?.label, readyState: track?.readyState ?? 'none', muted: track?.muted });
    if (track) {
      track.enabled = !this.muted;
      track.addEventListener('mute', this.onTrackMuted);
      track.addEventListener('ended', this.onTrackEnded);
    }
    const source = context.createMediaStreamSource(this.stream);
    this.source = source;
    const node = env.createProcessor(context, processorOptions);
    this.node = node;
    node.port.onmessage = (event: MessageEvent) => this.handle(event.data ?? {});
    if (this.ducked) node.port.postMessage({ type: 'ducked', value: true });
    source.connect(node);
    node.connect(silent);
    if (track?.readyState === 'ended') this.inputDied('track already ended');
  }

  private tearDown(): void {
    if (this.node) this.node.port.onmessage = null;
    this.track?.removeEventListener('mute', this.onTrackMuted);
    this.track?.removeEventListener('ended', this.onTrackEnded);
    this.source?.disconnect();
    this.node?.disconnect();
    this.source = null;
    this.node = null;
    this.track = null;
    stopTracks(this.stream);
  }

  private inputDied(reason: string, extra: Record<string, unknown> = {}): void {
    if (this.closed || this.condition === 'recovering' || this.condition === 'dead') return;
    if (this.condition === 'recovered') {
      voiceLog('capture', 'input died', { reason, ...extra, recovering: false });
      this.condition = 'dead';
      this.parts.callbacks.onInputDead?.();
      return;
    }
    voiceLog('capture', 'input died', { reason, ...extra, recovering: true });
    this.condition = 'recovering';
    void this.reopen();
  }

  private async reopen(): Promise<void> {
    const { callbacks, env } = this.parts;
    this.tearDown();
    let fresh: MediaStream;
    try {
      fresh = await env.getUserMedia(MICROPHONE);
    } catch (error) {
      if (this.closed) return;
      voiceLog('capture', 'could not reopen the microphone', { error: String(error) });
      this.condition = 'dead';
      callbacks.onInputDead?.();
      return;
    }
    if (this.closed) {
      stopTracks(fresh);
      return;
    }
    this.stream = fresh;
    this.condition = 'recovered';
    try {
      this.buildGraph();
    } catch (error) {
      voiceLog('capture', 'could not rebuild the audio graph', { error: String(error) });
      this.abandon();
      this.condition = 'dead';
      callbacks.onInputDead?.();
      return;
    }
    voiceLog('capture', 'microphone reopened');
  }

  /** Releases the microphone and the audio context of a capture that cannot go on. */
  private abandon(): void {
    this.settleFlushes();
    this.tearDown();
    closeContext(this.parts.context);
  }
}

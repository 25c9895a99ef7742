// The audio-thread half of capture, as a plain class: per 128-sample block it
// measures the level, watches for a dead input, asks its detector whether the
// block is speech and cuts the stream into turns of 16-bit chunks. It talks to
// the page only through `post`; the AudioWorklet wrapper (worklet.ts) gives it
// the message port.
import type { DebugLine, Detector, Engine } from '../detectors/detector';
import { EnergyDetector } from '../detectors/energyDetector';
import type { FvadModule } from '../detectors/fvad';
import { SileroDetector } from '../detectors/sileroDetector';
import { SileroNet, type SileroWeights } from '../detectors/sileroNet';
import { toInt16 } from '../dsp/wav';
import { WEBRTC_RATES, WebRtcVadDetector } from '../detectors/webrtcVadDetector';

export const PROCESSOR_NAME = 'corvela-vad';
const HEARTBEAT_BLOCKS = 125;
const DEAD_INPUT_MS = 2000;

export interface ProcessorOptions {
  minSpeechMs: number;
  hangoverMs: number;
  prerollMs: number;
  chunkSamples: number;
  threshold: number;
  duckFactor: number;
  continuous: boolean;
  detector: string;
  vadMode: string;
  sileroThreshold: string;
  sileroWeights: SileroWeights | null;
  debug: boolean;
  /** The compiled WebRTC detector, when the page could compile it. */
  fvadModule?: WebAssembly.Module | null;
}

export const PROCESSOR_DEFAULTS = {
  minSpeechMs: 180,
  hangoverMs: 1300,
  prerollMs: 800,
  chunkSamples: 1024,
  threshold: 0.02,
  duckFactor: 3,
  debug: true,
} as const;

export interface BlockCounts {
  minSpeechBlocks: number;
  hangoverBlocks: number;
  prerollBlocks: number;
  deadInputBlocks: number;
  levelEvery: number;
}

/** Milliseconds as whole 128-sample blocks at a rate, halves rounded up, at least 1. */
export function blocksFor(ms: number, rate: number): number {
  return Math.max(1, Math.floor((rate * ms) / 128_000 + 0.5));
}

export function blockCounts(options: Pick<ProcessorOptions, 'minSpeechMs' | 'hangoverMs' | 'prerollMs'>, rate: number): BlockCounts {
  return {
    minSpeechBlocks: blocksFor(options.minSpeechMs, rate),
    hangoverBlocks: blocksFor(options.hangoverMs, rate),
    prerollBlocks: blocksFor(options.prerollMs, rate),
    deadInputBlocks: blocksFor(DEAD_INPUT_MS, rate),
    levelEvery: Math.max(1, Math.floor(rate / 128 / 20 + 0.5)),
  };
}

export type Post = (message: Record<string, unknown>, transfer?: Transferable[]) => void;

export interface ProcessorRuntime {
  sampleRate: number;
  /** The audio clock in seconds. */
  now: () => number;
  post: Post;
  /** Starts the WebRTC detector's runtime from its compiled module; must not wait. */
  loadFvad?: (wasm: WebAssembly.Module) => FvadModule;
}

/** The detector to run: silero, WebRTC or energy, in that order of preference, as far as each can run. */
function makeDetector(options: ProcessorOptions, runtime: ProcessorRuntime, debug: DebugLine): Detector {
  const rate = runtime.sampleRate;
  if (options.detector === 'silero' && options.sileroWeights && rate === 16000) {
    try {
      return new SileroDetector(new SileroNet(options.sileroWeights), options.sileroThreshold, debug);
    } catch (error) {
      debug('sileroVad', 'refused to start', { error: String(error) });
    }
  }
  if (options.detector === 'webrtc' && WEBRTC_RATES.includes(rate) && options.fvadModule && runtime.loadFvad) {
    try {
      return new WebRtcVadDetector(runtime.loadFvad(options.fvadModule), rate, options.vadMode, debug);
    } catch (error) {
      debug('webrtcVad', 'refused to start', { error: String(error) });
    }
  }
  return new EnergyDetector(options.threshold, options.duckFactor, debug);
}

export class VadProcessor {
  readonly engine: Engine | null;
  private readonly counts: BlockCounts;
  private readonly detector: Detector | null;
  private readonly debugLine: DebugLine;
  private readonly chunkSamples: number;
  private ducked = false;
  private levelCountdown: number;
  private zeroBlocks = 0;
  private inTurn = false;
  private speechBlocks = 0;
  private quietBlocks = 0;
  private heartbeat = HEARTBEAT_BLOCKS;
  /** The pre-roll: a ring of block copies kept in one array made at construction. */
  private readonly preroll: Float32Array;
  private prerollStart = 0;
  private prerollCount = 0;
  private pending: Int16Array;
  private pendingLength = 0;
  /** Posting copies a message, so the level's one object is reused rather than made ~20 times a second. */
  private readonly level = { type: 'level', rms: 0 };

  constructor(
    options: ProcessorOptions,
    private readonly runtime: ProcessorRuntime,
  ) {
    this.counts = blockCounts(options, runtime.sampleRate);
    this.levelCountdown = this.counts.levelEvery;
    this.chunkSamples = options.chunkSamples;
    this.pending = new Int16Array(this.chunkSamples);
    this.preroll = new Float32Array(options.continuous ? 0 : this.counts.prerollBlocks * 128);
    this.debugLine = options.debug ? (source, message, fields) => this.postDebug(source, message, fields) : () => {};
    this.detector = options.continuous ? null : makeDetector(options, runtime, this.debugLine);
    this.engine = this.detector?.engine ?? null;
    if (this.detector) runtime.post({ type: 'detector', engine: this.detector.engine });
    this.debugLine('worklet', 'started', {
      engine: this.engine,
      asked: options.detector,
      continuous: options.continuous,
      vadMode: options.vadMode,
      sileroThreshold: options.sileroThreshold,
      weights: Boolean(options.sileroWeights),
      rate: runtime.sampleRate,
      minSpeechBlocks: this.counts.minSpeechBlocks,
      hangoverBlocks: this.counts.hangoverBlocks,
      prerollBlocks: this.counts.prerollBlocks,
      deadInputBlocks: this.counts.deadInputBlocks,
    });
  }

  /** A message from the page: "ducked" or "flush". */
  receive(message: { type?: unknown; value?: unknown }): void {
    if (message.type === 'ducked') {
      this.ducked = Boolean(message.value);
      this.debugLine('worklet', 'ducked', { value: this.ducked });
    } else if (message.type === 'flush') {
      this.postPending();
      this.runtime.post({ type: 'flushed' });
    }
  }

  /** One block of the first input channel; a call without input does nothing. */
  process(block: Float32Array | undefined): void {
    if (!block || block.length === 0) return;
    let sum = 0;
    for (let i = 0; i < block.length; i += 1) sum += block[i] * block[i];
    const rms = Math.sqrt(sum / block.length);

    this.levelCountdown -= 1;
    if (this.levelCountdown === 0) {
      this.levelCountdown = this.counts.levelEvery;
      this.level.rms = rms;
      this.runtime.post(this.level);
    }
    this.watchInput(rms);

    if (!this.detector) {
      this.record(block);
      return;
    }
    const speech = this.detector.isSpeech(block, rms, this.ducked);
    if (this.inTurn) this.continueTurn(block, speech);
    else this.awaitTurn(block, speech);
  }

  private watchInput(rms: number): void {
    const limit = this.counts.deadInputBlocks;
    if (rms === 0) {
      this.zeroBlocks += 1;
      if (this.zeroBlocks === limit) {
        this.runtime.post({ type: 'dead-input', blocks: this.zeroBlocks });
        this.debugLine('worklet', 'input dead', { blocks: this.zeroBlocks });
      }
      return;
    }
    if (this.zeroBlocks >= limit) this.debugLine('worklet', 'input returned', { blocks: this.zeroBlocks });
    this.zeroBlocks = 0;
  }

  private awaitTurn(block: Float32Array, speech: boolean): void {
    this.speechBlocks = speech ? this.speechBlocks + 1 : 0;
    this.keepPreroll(block);
    if (this.speechBlocks < this.counts.minSpeechBlocks) return;
    this.inTurn = true;
    this.quietBlocks = 0;
    this.heartbeat = HEARTBEAT_BLOCKS;
    this.runtime.post({ type: 'speech-start' });
    this.debugLine('worklet', 'speech-start', { prerollBlocks: this.prerollCount });
    const capacity = this.counts.prerollBlocks;
    for (let i = 0; i < this.prerollCount; i += 1) {
      const slot = (this.prerollStart + i) % capacity;
      this.record(this.preroll.subarray(slot * 128, slot * 128 + 128));
    }
    this.prerollStart = 0;
    this.prerollCount = 0;
  }

  private continueTurn(block: Float32Array, speech: boolean): void {
    this.record(block);
    this.quietBlocks = speech ? 0 : this.quietBlocks + 1;
    this.heartbeat -= 1;
    if (this.heartbeat === 0) {
      this.heartbeat = HEARTBEAT_BLOCKS;
      this.debugLine('worklet', 'still speaking', { quietBlocks: this.quietBlocks });
    }
    if (this.quietBlocks < this.counts.hangoverBlocks) return;
    this.inTurn = false;
    this.speechBlocks = 0;
    this.postPending();
    this.runtime.post({ type: 'speech-end' });
    this.debugLine('worklet', 'speech-end', { quietBlocks: this.quietBlocks });
  }

  /** Copies a block into the ring, overwriting the oldest when it is full. */
  private keepPreroll(block: Float32Array): void {
    const capacity = this.counts.prerollBlocks;
    let slot: number;
    if (this.prerollCount < capacity) {
      slot = (this.prerollStart + this.prerollCount) % capacity;
      this.prerollCount += 1;
    } else {
      slot = this.prerollStart;
      this.prerollStart = (this.prerollStart + 1) % capacity;
    }
    // The audio system reuses the block's array, so the ring keeps a copy.
    this.preroll.set(block.length === 128 ? block : block.subarray(0, 128), slot * 128);
  }

  private record(block: Float32Array): void {
    for (let i = 0; i < block.length; i += 1) {
      this.pending[this.pendingLength++] = toInt16(block[i]);
      if (this.pendingLength === this.chunkSamples) {
        const full = this.pending;
        this.pending = new Int16Array(this.chunkSamples);
        this.pendingLength = 0;
        this.runtime.post({ type: 'audio', pcm: full.buffer }, [full.buffer]);
      }
    }
  }

  /** Posts a partial chunk: a copy of just the pending samples. */
  private postPending(): void {
    if (this.pendingLength === 0) return;
    const partial = this.pending.slice(0, this.pendingLength);
    this.pendingLength = 0;
    this.runtime.post({ type: 'audio', pcm: partial.buffer }, [partial.buffer]);
  }

  private postDebug(source: string, message: string, fields?: Record<string, unknown>): void {
    const at = Math.round(this.runtime.now() * 10_000) / 10_000;
    this.runtime.post({ type: 'debug', source, message, data: { at, ...fields } });
  }
}

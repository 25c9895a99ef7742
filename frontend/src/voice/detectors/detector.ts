// What the turn logic needs of a speech detector, and the debug line they share.

export type Engine = 'energy' | 'webrtc' | 'silero';

export interface Detector {
  readonly engine: Engine;
  /** Whether this 128-sample block is speech; `rms` is the block's, `ducked` true while a reply plays. */
  isSpeech(block: Float32Array, rms: number, ducked: boolean): boolean;
}

/** Posts a debug line; the processor prefixes the audio clock. Called only on changes, never per block. */
export type DebugLine = (source: string, message: string, fields?: Record<string, unknown>) => void;

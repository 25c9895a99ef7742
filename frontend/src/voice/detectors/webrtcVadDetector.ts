// WebRTC's voice activity detector on 10 ms frames. Every block answers with
// the latest frame's verdict, stale by at most one frame.
import type { DebugLine, Detector } from './detector';
import type { FvadModule } from './fvad';
import { toInt16 } from '../dsp/wav';
import { FrameFeatures } from './webrtcFeatures';

/** The aggressiveness names in mode order 0 to 3. */
export const WEBRTC_VAD_MODES = ['quality', 'low-bitrate', 'aggressive', 'very-aggressive'] as const;
export const WEBRTC_RATES = [8000, 16000, 32000];
const DUCKED_MODE = 3;

export function webrtcMode(name: unknown): number {
  const mode = WEBRTC_VAD_MODES.indexOf(name as (typeof WEBRTC_VAD_MODES)[number]);
  return mode < 0 ? 0 : mode;
}

// Byte offsets into the detector's instance (its core state comes first), for
// the debug lines: the verdict with its hangover, and the hangover counters.
const CORE_VAD = 0;
const CORE_OVER_HANG = 280;
const CORE_NUM_OF_SPEECH = 282;

export class WebRtcVadDetector implements Detector {
  readonly engine = 'webrtc';
  private readonly handle: number;
  private readonly frame: number;
  private readonly frameSamples: number;
  private readonly mode: number;
  private readonly rate: number;
  private readonly features = new FrameFeatures();
  private filled = 0;
  private ducked = false;
  private verdict = false;
  private heldFrames = 0;

  constructor(
    private readonly fvad: FvadModule,
    rate: number,
    modeName: unknown,
    private readonly debug: DebugLine,
  ) {
    this.mode = webrtcMode(modeName);
    this.rate = rate;
    this.handle = fvad._fvad_new();
    if (!this.handle) throw new Error('the WebRTC detector could not be created');
    if (fvad._fvad_set_sample_rate(this.handle, rate) < 0) throw new Error(`the WebRTC detector cannot run at ${rate} Hz`);
    fvad._fvad_set_mode(this.handle, this.mode);
    this.frameSamples = rate / 100;
    this.frame = fvad._malloc(this.frameSamples * 2);
    if (!this.frame) throw new Error('the WebRTC detector has no memory for a frame');
  }

  isSpeech(block: Float32Array, _rms: number, ducked: boolean): boolean {
    if (ducked !== this.ducked) {
      // Only the aggressiveness changes: the filters and models keep what they learned.
      this.ducked = ducked;
      const mode = ducked ? DUCKED_MODE : this.mode;
      this.fvad._fvad_set_mode(this.handle, mode);
      this.debug('webrtcVad', 'vad mode', { mode, ducked });
    }
    // Read at every block: a grown memory replaces the view.
    const heap = this.fvad.HEAP16;
    const base = this.frame >> 1;
    for (let i = 0; i < block.length; i += 1) {
      heap[base + this.filled++] = toInt16(block[i]);
      if (this.filled === this.frameSamples) {
        this.filled = 0;
        this.features.snapshot(heap, this.fvad.HEAP32, this.handle);
        this.judge(this.fvad._fvad_process(this.handle, this.frame, this.frameSamples) === 1);
      }
    }
    return this.verdict;
  }

  private judge(verdict: boolean): void {
    this.heldFrames += 1;
    if (verdict === this.verdict) return;
    this.verdict = verdict;
    const { HEAP16, HEAP32 } = this.fvad;
    const features = this.features;
    features.compute(HEAP16.subarray(this.frame >> 1, (this.frame >> 1) + this.frameSamples), this.rate);
    this.debug('webrtcVad', verdict ? 'voiced' : 'unvoiced', {
      flag: HEAP32[(this.handle + CORE_VAD) >> 2],
      heldFrames: this.heldFrames,
      overHang: HEAP16[(this.handle + CORE_OVER_HANG) >> 1],
      numOfSpeech: HEAP16[(this.handle + CORE_NUM_OF_SPEECH) >> 1],
      totalPower: features.totalPower,
      mode: this.ducked ? DUCKED_MODE : this.mode,
      features: Array.from(features.features),
    });
    this.heldFrames = 0;
  }
}

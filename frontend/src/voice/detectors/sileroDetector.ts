// The neural detector: 512 new samples after 64 of context make a window, each
// window gets one probability, and a two-sided threshold turns it into a verdict.
import type { DebugLine, Detector } from './detector';
import { SILERO_CONTEXT, SILERO_WINDOW } from './sileroNet';

export const SILERO_THRESHOLDS = ['0.3', '0.5', '0.7', '0.9'] as const;
const DUCKED_THRESHOLD = 0.9;
const MARGIN = 0.15;

/** The settings' threshold text as a number; anything not strictly between 0 and 1 is 0.5. */
export function sileroThreshold(text: unknown): number {
  const value = typeof text === 'string' && text.trim() !== '' ? Number(text) : NaN;
  return value > 0 && value < 1 ? value : 0.5;
}

export interface SpeechProbability {
  probability(window: Float32Array): number;
}

export class SileroDetector implements Detector {
  readonly engine = 'silero';
  private readonly window = new Float32Array(SILERO_WINDOW);
  private filled = SILERO_CONTEXT;
  private readonly threshold: number;
  private ducked = false;
  private verdict = false;

  constructor(
    private readonly net: SpeechProbability,
    thresholdText: unknown,
    private readonly debug: DebugLine,
  ) {
    this.threshold = sileroThreshold(thresholdText);
  }

  isSpeech(block: Float32Array, rms: number, ducked: boolean): boolean {
    if (ducked !== this.ducked) {
      this.ducked = ducked;
      this.debug('sileroVad', 'threshold', { threshold: this.current(), ducked });
    }
    const window = this.window;
    for (let i = 0; i < block.length; i += 1) {
      window[this.filled++] = block[i];
      if (this.filled === SILERO_WINDOW) {
        this.judge(this.net.probability(window), rms);
        window.copyWithin(0, SILERO_WINDOW - SILERO_CONTEXT);
        this.filled = SILERO_CONTEXT;
      }
    }
    return this.verdict;
  }

  private current(): number {
    return this.ducked ? DUCKED_THRESHOLD : this.threshold;
  }

  private judge(p: number, rms: number): void {
    const threshold = this.current();
    const verdict = this.verdict ? p > threshold - MARGIN : p >= threshold;
    if (verdict === this.verdict) return;
    this.verdict = verdict;
    this.debug('sileroVad', verdict ? 'speech' : 'not speech', { p, threshold, rms, ducked: this.ducked });
  }
}

// The loudness detector: a block is speech when its RMS is over a threshold,
// which is raised while a reply plays so the speaker does not count as a voice.
import type { DebugLine, Detector } from './detector';

export class EnergyDetector implements Detector {
  readonly engine = 'energy';
  private verdict = false;

  constructor(
    private readonly threshold: number,
    private readonly duckFactor: number,
    private readonly debug: DebugLine,
  ) {}

  isSpeech(_block: Float32Array, rms: number, ducked: boolean): boolean {
    const limit = ducked ? this.threshold * this.duckFactor : this.threshold;
    const verdict = rms > limit;
    if (verdict !== this.verdict) {
      this.verdict = verdict;
      this.debug('energyVad', verdict ? 'over threshold' : 'under threshold', { rms, threshold: limit, ducked });
    }
    return verdict;
  }
}

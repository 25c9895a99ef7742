// The six band energies and the total power that WebRTC's detector computes
// for a frame, for the detector's debug lines. The packaged detector keeps them
// to itself, so they are recomputed here, bit-exact in the same 16-bit fixed
// point (wraparounds included), from the filter states it held before the
// frame: those are copied before every frame (a few numbers), and the
// computation runs only when the verdict changes.

// Byte offsets of the filter states in the detector's instance.
const DOWNSAMPLING_STATES = 4; // int32[4]
const UPPER_STATE = 680; // int16[5]
const LOWER_STATE = 690; // int16[5]
const HP_FILTER_STATE = 700; // int16[4]

const ALL_PASS_Q13 = [5243, 1392];
const ALL_PASS_Q15 = [20972, 5571];
const OFFSETS = [368, 368, 272, 176, 176, 176];
const HP_ZERO = [6631, -13262, 6631];
const HP_POLE = [16384, -7756, 5620];
const LOG_CONST = 24660;
const LOG_ENERGY_INT_PART = 14336;
const MIN_ENERGY = 10;

const i16 = (x: number) => (x << 16) >> 16;
const normU32 = (a: number) => (a === 0 ? 0 : Math.clz32(a));
const normW32 = (a: number) => (a === 0 ? 0 : Math.clz32(a < 0 ? ~a : a) - 1);
const sizeInBits = (n: number) => 32 - Math.clz32(n);

export class FrameFeatures {
  readonly features = new Int16Array(6);
  totalPower = 0;
  /** The detector's filter states before the current frame; advanced by `compute` as the detector's are. */
  readonly down = new Int32Array(4);
  readonly upper = new Int16Array(5);
  readonly lower = new Int16Array(5);
  readonly hp = new Int16Array(4);
  private readonly wide = new Int16Array(480);
  private readonly narrow = new Int16Array(240);
  private readonly hp120 = new Int16Array(120);
  private readonly lp120 = new Int16Array(120);
  private readonly hp60 = new Int16Array(60);
  private readonly lp60 = new Int16Array(60);

  /** Copies the states of the instance at `handle` before it processes a frame. */
  snapshot(heap16: Int16Array, heap32: Int32Array, handle: number): void {
    const d = (handle + DOWNSAMPLING_STATES) >> 2;
    for (let i = 0; i < 4; i += 1) this.down[i] = heap32[d + i];
    const u = (handle + UPPER_STATE) >> 1;
    const l = (handle + LOWER_STATE) >> 1;
    for (let i = 0; i < 5; i += 1) {
      this.upper[i] = heap16[u + i];
      this.lower[i] = heap16[l + i];
    }
    const h = (handle + HP_FILTER_STATE) >> 1;
    for (let i = 0; i < 4; i += 1) this.hp[i] = heap16[h + i];
  }

  /** The features of one frame at 8, 16 or 32 kHz, from the snapshot taken before it. */
  compute(frame: Int16Array, rate: number): void {
    let signal = frame;
    let length = frame.length;
    if (rate === 32000) {
      downsample(signal, this.wide, this.down, 2, length);
      signal = this.wide;
      length >>= 1;
    }
    if (rate >= 16000) {
      downsample(signal, this.narrow, this.down, 0, length);
      signal = this.narrow;
      length >>= 1;
    }
    this.calculate(signal, length);
  }

  private calculate(data: Int16Array, dataLength: number): void {
    const { hp120, lp120, hp60, lp60, features } = this;
    const half = dataLength >> 1;
    this.totalPower = 0;
    this.split(data, dataLength, 0, hp120, lp120);
    this.split(hp120, half, 1, hp60, lp60);
    features[5] = this.logOfEnergy(hp60, half >> 1, OFFSETS[5]);
    features[4] = this.logOfEnergy(lp60, half >> 1, OFFSETS[4]);
    this.split(lp120, half, 2, hp60, lp60);
    features[3] = this.logOfEnergy(hp60, half >> 1, OFFSETS[3]);
    this.split(lp60, half >> 1, 3, hp120, lp120);
    features[2] = this.logOfEnergy(hp120, half >> 2, OFFSETS[2]);
    this.split(lp120, half >> 2, 4, hp60, lp60);
    features[1] = this.logOfEnergy(hp60, half >> 3, OFFSETS[1]);
    this.highPass(lp60, half >> 3, hp120);
    features[0] = this.logOfEnergy(hp120, half >> 3, OFFSETS[0]);
  }

  private split(input: Int16Array, length: number, band: number, hpOut: Int16Array, lpOut: Int16Array): void {
    const half = length >> 1;
    this.upper[band] = allPass(input, 0, half, ALL_PASS_Q15[0], this.upper[band], hpOut);
    this.lower[band] = allPass(input, 1, half, ALL_PASS_Q15[1], this.lower[band], lpOut);
    for (let i = 0; i < half; i += 1) {
      const upperValue = hpOut[i];
      hpOut[i] = i16(hpOut[i] - lpOut[i]);
      lpOut[i] = i16(lpOut[i] + upperValue);
    }
  }

  private highPass(input: Int16Array, length: number, out: Int16Array): void {
    const state = this.hp;
    for (let i = 0; i < length; i += 1) {
      let acc = HP_ZERO[0] * input[i] + HP_ZERO[1] * state[0] + HP_ZERO[2] * state[1];
      state[1] = state[0];
      state[0] = input[i];
      acc = (acc - HP_POLE[1] * state[2] - HP_POLE[2] * state[3]) | 0;
      state[3] = state[2];
      state[2] = i16(acc >> 14);
      out[i] = state[2];
    }
  }

  private logOfEnergy(data: Int16Array, length: number, offset: number): number {
    let smax = -1;
    for (let i = 0; i < length; i += 1) {
      // The negation wraps for -32768, as the 16-bit original does.
      const magnitude = i16(data[i] > 0 ? data[i] : -data[i]);
      if (magnitude > smax) smax = magnitude;
    }
    const bits = sizeInBits(length);
    const norm = normW32(Math.imul(smax, smax));
    const scaling = smax === 0 ? 0 : norm > bits ? 0 : bits - norm;
    let energyAcc = 0;
    for (let i = 0; i < length; i += 1) energyAcc = (energyAcc + (Math.imul(data[i], data[i]) >> scaling)) | 0;
    let energy = energyAcc >>> 0;
    if (energy === 0) return offset;
    let shifts = scaling;
    const normalizing = 17 - normU32(energy);
    shifts += normalizing;
    energy = normalizing < 0 ? (energy << -normalizing) >>> 0 : energy >>> normalizing;
    const log2Energy = i16(LOG_ENERGY_INT_PART + ((energy & 0x3fff) >> 4));
    let logEnergy = i16((Math.imul(LOG_CONST, log2Energy) >> 19) + (Math.imul(shifts, LOG_CONST) >> 9));
    if (logEnergy < 0) logEnergy = 0;
    logEnergy = i16(logEnergy + offset);
    if (this.totalPower <= MIN_ENERGY) {
      if (shifts >= 0) this.totalPower = i16(this.totalPower + MIN_ENERGY + 1);
      else this.totalPower = i16(this.totalPower + i16(energy >>> -shifts));
    }
    return logEnergy;
  }
}

/** Halves the rate with two all-pass branches, Q13 coefficients; `states[at…at+1]` carry over. */
function downsample(input: Int16Array, out: Int16Array, states: Int32Array, at: number, length: number): void {
  let upper = states[at];
  let lower = states[at + 1];
  const half = length >> 1;
  for (let n = 0; n < half; n += 1) {
    const even = input[2 * n];
    const odd = input[2 * n + 1];
    const a = i16((upper >> 1) + ((ALL_PASS_Q13[0] * even) >> 14));
    upper = (even - ((ALL_PASS_Q13[0] * a) >> 12)) | 0;
    const b = i16((lower >> 1) + ((ALL_PASS_Q13[1] * odd) >> 14));
    out[n] = i16(a + b);
    lower = (odd - ((ALL_PASS_Q13[1] * b) >> 12)) | 0;
  }
  states[at] = upper;
  states[at + 1] = lower;
}

/** First-order all-pass over every other sample from `start`; returns the new state. */
function allPass(input: Int16Array, start: number, length: number, coefficient: number, state: number, out: Int16Array): number {
  let state32 = state * 65536;
  for (let i = 0; i < length; i += 1) {
    const x = input[start + 2 * i];
    const acc = (state32 + coefficient * x) | 0;
    const y = i16(acc >> 16);
    out[i] = y;
    state32 = ((x * 16384 - coefficient * y) * 2) | 0;
  }
  return i16(state32 >> 16);
}

// The short-time spectrum's fast path. The model's transform basis holds a
// window times the cosines and sines of a 256-point DFT; when it does, a
// radix-2 FFT gives the same magnitudes for a tenth of the multiplications.
// The basis is checked against that form once, at construction.

const N = 256;
const HALF = N / 2;
const BINS = HALF + 1;
/** How far a basis value may sit from window × cos/sin: float32 storage of the product. */
const TOLERANCE = 1e-6;

/** The window, when rows b and 129 + b of the basis are window·cos(2πbk/256) and ±window·sin(2πbk/256). */
export function dftWindow(basis: Float32Array, bins: number, width: number): Float32Array | null {
  if (bins !== BINS || width !== N || basis.length !== 2 * BINS * N) return null;
  const window = basis.slice(0, N);
  // The sign of the sine rows, read where sin is 1 and the window is at its largest.
  const sign = Math.sign(basis[(BINS + 1) * N + N / 4]) || 1;
  for (let b = 0; b < BINS; b += 1) {
    for (let k = 0; k < N; k += 1) {
      const angle = (2 * Math.PI * ((b * k) % N)) / N;
      if (Math.abs(basis[b * N + k] - window[k] * Math.cos(angle)) > TOLERANCE) return null;
      if (Math.abs(basis[(BINS + b) * N + k] - sign * window[k] * Math.sin(angle)) > TOLERANCE) return null;
    }
  }
  return window;
}

/** Magnitudes of the windowed 256-point DFT of real frames, through a 128-point complex FFT. */
export class SpectrumFft {
  private readonly re = new Float64Array(HALF);
  private readonly im = new Float64Array(HALF);
  private readonly reversed = new Int32Array(HALF);
  private readonly cos128 = new Float64Array(HALF / 2);
  private readonly sin128 = new Float64Array(HALF / 2);
  private readonly cos256 = new Float64Array(BINS);
  private readonly sin256 = new Float64Array(BINS);

  constructor(private readonly window: Float32Array) {
    const bits = Math.log2(HALF);
    for (let i = 0; i < HALF; i += 1) {
      let r = 0;
      for (let bit = 0; bit < bits; bit += 1) r |= ((i >> bit) & 1) << (bits - 1 - bit);
      this.reversed[i] = r;
    }
    for (let m = 0; m < HALF / 2; m += 1) {
      this.cos128[m] = Math.cos((2 * Math.PI * m) / HALF);
      this.sin128[m] = Math.sin((2 * Math.PI * m) / HALF);
    }
    for (let k = 0; k < BINS; k += 1) {
      this.cos256[k] = Math.cos((2 * Math.PI * k) / N);
      this.sin256[k] = Math.sin((2 * Math.PI * k) / N);
    }
  }

  /** Writes the 129 magnitudes of the frame at `x[start…start+255]` to `out[b * stride + column]`. */
  magnitudes(x: Float32Array, start: number, out: Float32Array, stride: number, column: number): void {
    const { re, im, reversed, window, cos128, sin128, cos256, sin256 } = this;
    // Even samples as the real part, odd ones as the imaginary part, in bit-reversed order.
    for (let n = 0; n < HALF; n += 1) {
      const at = reversed[n];
      re[at] = x[start + 2 * n] * window[2 * n];
      im[at] = x[start + 2 * n + 1] * window[2 * n + 1];
    }
    for (let size = 2; size <= HALF; size *= 2) {
      const half = size / 2;
      const step = HALF / size;
      for (let first = 0; first < HALF; first += size) {
        for (let j = 0; j < half; j += 1) {
          const c = cos128[j * step];
          const s = sin128[j * step];
          const a = first + j;
          const b = a + half;
          // (re + i·im)(c − i·s)
          const tr = re[b] * c + im[b] * s;
          const ti = im[b] * c - re[b] * s;
          re[b] = re[a] - tr;
          im[b] = im[a] - ti;
          re[a] += tr;
          im[a] += ti;
        }
      }
    }
    // Untangle the two half-length transforms into bins 0…128 of the real one.
    for (let k = 0; k < BINS; k += 1) {
      const p = k % HALF;
      const q = (HALF - k) % HALF;
      const evenRe = (re[p] + re[q]) / 2;
      const evenIm = (im[p] - im[q]) / 2;
      const oddRe = (im[p] + im[q]) / 2;
      const oddIm = (re[q] - re[p]) / 2;
      const c = cos256[k];
      const s = sin256[k];
      const xr = evenRe + oddRe * c + oddIm * s;
      const xi = evenIm + oddIm * c - oddRe * s;
      out[k * stride + column] = Math.sqrt(xr * xr + xi * xi);
    }
  }
}

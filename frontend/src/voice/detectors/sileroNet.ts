// The silero-vad v5.1.2 network, 16 kHz branch, computed from its published
// weights: one 576-sample window in, one speech probability out, with the
// recurrent state carried from window to window. Everything is allocated in the
// constructor; a window allocates nothing, because it runs on the audio thread.

import { dftWindow, SpectrumFft } from '../dsp/spectrum';

export type SileroWeights = Record<string, Float32Array>;

/** The tensors the network takes from the model, with the dimensions they must have. */
export const SILERO_TENSORS: readonly (readonly [string, readonly number[]])[] = [
  ['stft.forward_basis_buffer', [258, 1, 256]],
  ['encoder.0.reparam_conv.weight', [128, 129, 3]],
  ['encoder.0.reparam_conv.bias', [128]],
  ['encoder.1.reparam_conv.weight', [64, 128, 3]],
  ['encoder.1.reparam_conv.bias', [64]],
  ['encoder.2.reparam_conv.weight', [64, 64, 3]],
  ['encoder.2.reparam_conv.bias', [64]],
  ['encoder.3.reparam_conv.weight', [128, 64, 3]],
  ['encoder.3.reparam_conv.bias', [128]],
  ['decoder.rnn.weight_ih', [512, 128]],
  ['decoder.rnn.weight_hh', [512, 128]],
  ['decoder.rnn.bias_ih', [512]],
  ['decoder.rnn.bias_hh', [512]],
  ['decoder.decoder.2.weight', [1, 128, 1]],
  ['decoder.decoder.2.bias', [1]],
];

export const SILERO_WINDOW = 576;
export const SILERO_CONTEXT = 64;
const PADDED = SILERO_WINDOW + SILERO_CONTEXT;
const HOP = 128;
const STRIDES = [1, 2, 2, 1];
/** Frames of the padded window: (640 - 256) / 128 + 1. */
const FRAMES = 4;

interface ConvLayer {
  weight: Float32Array;
  bias: Float32Array;
  inChannels: number;
  outChannels: number;
  inWidth: number;
  outWidth: number;
  stride: number;
  output: Float32Array;
}

function tensor(weights: SileroWeights, name: string): Float32Array {
  const value = weights[name];
  if (!(value instanceof Float32Array)) throw new Error(`silero: ${name} is missing`);
  return value;
}

const sigmoid = (x: number) => 1 / (1 + Math.exp(-x));

export class SileroNet {
  private readonly padded = new Float32Array(PADDED);
  private readonly basis: Float32Array;
  /** The fast transform, when the basis is a windowed DFT (the published model's is). */
  private readonly fft: SpectrumFft | null;
  private readonly bins: number;
  private readonly frameWidth: number;
  /** Spectrum magnitudes, channel-major: bins × 4 frames. */
  private readonly spectrum: Float32Array;
  private readonly layers: ConvLayer[];
  /** The input weights by column (input-major), so that the encoder's zeros can be skipped. */
  private readonly inputColumns: Float32Array;
  /** The recurrent weights by row (gate-major). */
  private readonly recurrentRows: Float32Array;
  private readonly gateBias: Float32Array;
  private readonly hidden: number;
  private readonly gates: Float64Array;
  private readonly h: Float32Array;
  private readonly c: Float32Array;
  private readonly headWeight: Float32Array;
  private readonly headBias: number;

  constructor(weights: SileroWeights) {
    this.basis = tensor(weights, 'stft.forward_basis_buffer');
    const firstWeight = tensor(weights, 'encoder.0.reparam_conv.weight');
    const firstBias = tensor(weights, 'encoder.0.reparam_conv.bias');
    this.bins = firstWeight.length / firstBias.length / 3;
    this.frameWidth = this.basis.length / (2 * this.bins);
    if (Math.floor((PADDED - this.frameWidth) / HOP) + 1 !== FRAMES) throw new Error('silero: the transform basis does not fit the window');
    this.spectrum = new Float32Array(this.bins * FRAMES);
    const window = dftWindow(this.basis, this.bins, this.frameWidth);
    this.fft = window ? new SpectrumFft(window) : null;

    this.layers = [];
    let inChannels = this.bins;
    let inWidth = FRAMES;
    for (let i = 0; i < 4; i += 1) {
      const weight = tensor(weights, `encoder.${i}.reparam_conv.weight`);
      const bias = tensor(weights, `encoder.${i}.reparam_conv.bias`);
      const outChannels = bias.length;
      if (weight.length !== outChannels * inChannels * 3) throw new Error(`silero: encoder.${i} does not fit its input`);
      const stride = STRIDES[i];
      const outWidth = Math.floor((inWidth + 2 - 3) / stride) + 1;
      this.layers.push({ weight, bias, inChannels, outChannels, inWidth, outWidth, stride, output: new Float32Array(outChannels * outWidth) });
      inChannels = outChannels;
      inWidth = outWidth;
    }

    const wIh = tensor(weights, 'decoder.rnn.weight_ih');
    const wHh = tensor(weights, 'decoder.rnn.weight_hh');
    const bIh = tensor(weights, 'decoder.rnn.bias_ih');
    const bHh = tensor(weights, 'decoder.rnn.bias_hh');
    this.hidden = bIh.length / 4;
    if (!Number.isInteger(this.hidden)) throw new Error('silero: the rnn has no whole number of gates');
    const inputs = inChannels * inWidth;
    if (inputs !== wIh.length / bIh.length || wHh.length !== bIh.length * this.hidden) {
      throw new Error('silero: the encoder does not fit the rnn');
    }
    const gateCount = 4 * this.hidden;
    this.inputColumns = new Float32Array(inputs * gateCount);
    for (let g = 0; g < gateCount; g += 1) {
      for (let i = 0; i < inputs; i += 1) this.inputColumns[i * gateCount + g] = wIh[g * inputs + i];
    }
    this.recurrentRows = wHh;
    this.gateBias = new Float32Array(gateCount);
    for (let g = 0; g < gateCount; g += 1) this.gateBias[g] = bIh[g] + bHh[g];
    this.gates = new Float64Array(4 * this.hidden);
    this.h = new Float32Array(this.hidden);
    this.c = new Float32Array(this.hidden);
    this.headWeight = tensor(weights, 'decoder.decoder.2.weight');
    this.headBias = tensor(weights, 'decoder.decoder.2.bias')[0];
  }

  /** Probability that `window` (64 samples of context, then 512 new ones) is speech. */
  probability(window: Float32Array): number {
    this.transform(window);
    let input = this.spectrum;
    for (const layer of this.layers) {
      convolve(layer, input);
      input = layer.output;
    }
    this.step(input);
    let logit = this.headBias;
    const h = this.h;
    const w = this.headWeight;
    for (let j = 0; j < this.hidden; j += 1) if (h[j] > 0) logit += w[j] * h[j];
    return sigmoid(logit);
  }

  /**
   * Reflection padding on the right, then the short-time spectrum: by FFT when
   * the basis allows, otherwise as the strided convolution with the basis, the
   * four frames sharing each basis value as it is loaded.
   */
  private transform(window: Float32Array): void {
    const x = this.padded;
    x.set(window.subarray(0, SILERO_WINDOW));
    for (let i = 0; i < SILERO_CONTEXT; i += 1) x[SILERO_WINDOW + i] = window[SILERO_WINDOW - 2 - i];
    if (this.fft) {
      for (let f = 0; f < FRAMES; f += 1) this.fft.magnitudes(x, f * HOP, this.spectrum, FRAMES, f);
      return;
    }
    const { basis, bins, frameWidth, spectrum } = this;
    for (let b = 0; b < bins; b += 1) {
      const reRow = b * frameWidth;
      const imRow = (bins + b) * frameWidth;
      let re0 = 0, re1 = 0, re2 = 0, re3 = 0;
      let im0 = 0, im1 = 0, im2 = 0, im3 = 0;
      for (let k = 0; k < frameWidth; k += 1) {
        const wr = basis[reRow + k];
        const wi = basis[imRow + k];
        const x0 = x[k];
        const x1 = x[HOP + k];
        const x2 = x[2 * HOP + k];
        const x3 = x[3 * HOP + k];
        re0 += x0 * wr;
        re1 += x1 * wr;
        re2 += x2 * wr;
        re3 += x3 * wr;
        im0 += x0 * wi;
        im1 += x1 * wi;
        im2 += x2 * wi;
        im3 += x3 * wi;
      }
      const at = b * FRAMES;
      spectrum[at] = Math.sqrt(re0 * re0 + im0 * im0);
      spectrum[at + 1] = Math.sqrt(re1 * re1 + im1 * im1);
      spectrum[at + 2] = Math.sqrt(re2 * re2 + im2 * im2);
      spectrum[at + 3] = Math.sqrt(re3 * re3 + im3 * im3);
    }
  }

  /**
   * One LSTM cell step over the encoder's single column. The column comes out
   * of a clamp to zero and is mostly zeros, so the input weights are added
   * column by column for its non-zero entries only.
   */
  private step(x: Float32Array): void {
    const { inputColumns, recurrentRows, gateBias, gates, h, c, hidden } = this;
    const gateCount = 4 * hidden;
    for (let g = 0; g < gateCount; g += 1) gates[g] = gateBias[g];
    for (let i = 0; i < x.length; i += 1) {
      const v = x[i];
      if (v === 0) continue;
      const column = i * gateCount;
      for (let g = 0; g < gateCount; g += 1) gates[g] += inputColumns[column + g] * v;
    }
    // Four gate rows at a time share each load of h.
    for (let g = 0; g < gateCount; g += 4) {
      const r0 = g * hidden;
      const r1 = r0 + hidden;
      const r2 = r1 + hidden;
      const r3 = r2 + hidden;
      let s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      for (let j = 0; j < hidden; j += 1) {
        const v = h[j];
        s0 += recurrentRows[r0 + j] * v;
        s1 += recurrentRows[r1 + j] * v;
        s2 += recurrentRows[r2 + j] * v;
        s3 += recurrentRows[r3 + j] * v;
      }
      gates[g] += s0;
      gates[g + 1] += s1;
      gates[g + 2] += s2;
      gates[g + 3] += s3;
    }
    for (let j = 0; j < hidden; j += 1) {
      const input = sigmoid(gates[j]);
      const forget = sigmoid(gates[hidden + j]);
      const cell = Math.tanh(gates[2 * hidden + j]);
      const output = sigmoid(gates[3 * hidden + j]);
      c[j] = forget * c[j] + input * cell;
      h[j] = output * Math.tanh(c[j]);
    }
  }
}

/**
 * Kernel-3 convolution with one zero of padding on each side, then negatives
 * clamped to 0. Each input channel's three weights are loaded once and applied
 * to every output position; the padding taps are left out.
 */
function convolve(layer: ConvLayer, input: Float32Array): void {
  const { weight, bias, inChannels, outChannels, inWidth, outWidth, stride, output } = layer;
  for (let o = 0; o < outChannels; ) {
    const rowO = o * inChannels * 3;
    if (inWidth === 4 && stride === 1 && o + 1 < outChannels) {
      // Two output channels at a time share each load of the input.
      const rowP = rowO + inChannels * 3;
      let a0 = bias[o], a1 = a0, a2 = a0, a3 = a0;
      let b0 = bias[o + 1], b1 = b0, b2 = b0, b3 = b0;
      for (let i = 0, w = rowO, v = rowP, at = 0; i < inChannels; i += 1, w += 3, v += 3, at += 4) {
        const x0 = input[at], x1 = input[at + 1], x2 = input[at + 2], x3 = input[at + 3];
        const w0 = weight[w], w1 = weight[w + 1], w2 = weight[w + 2];
        const v0 = weight[v], v1 = weight[v + 1], v2 = weight[v + 2];
        a0 += w1 * x0 + w2 * x1;
        a1 += w0 * x0 + w1 * x1 + w2 * x2;
        a2 += w0 * x1 + w1 * x2 + w2 * x3;
        a3 += w0 * x2 + w1 * x3;
        b0 += v1 * x0 + v2 * x1;
        b1 += v0 * x0 + v1 * x1 + v2 * x2;
        b2 += v0 * x1 + v1 * x2 + v2 * x3;
        b3 += v0 * x2 + v1 * x3;
      }
      const out = o * 4;
      output[out] = a0 > 0 ? a0 : 0;
      output[out + 1] = a1 > 0 ? a1 : 0;
      output[out + 2] = a2 > 0 ? a2 : 0;
      output[out + 3] = a3 > 0 ? a3 : 0;
      output[out + 4] = b0 > 0 ? b0 : 0;
      output[out + 5] = b1 > 0 ? b1 : 0;
      output[out + 6] = b2 > 0 ? b2 : 0;
      output[out + 7] = b3 > 0 ? b3 : 0;
      o += 2;
      continue;
    }
    for (let t = 0; t < outWidth; t += 1) {
      let sum = bias[o];
      const first = t * stride - 1;
      const kFrom = first < 0 ? -first : 0;
      const kTo = Math.min(3, inWidth - first);
      for (let i = 0; i < inChannels; i += 1) {
        const row = rowO + i * 3;
        const column = i * inWidth + first;
        for (let k = kFrom; k < kTo; k += 1) sum += weight[row + k] * input[column + k];
      }
      output[o * outWidth + t] = sum > 0 ? sum : 0;
    }
    o += 1;
  }
}

// The silero-vad v5.1.2 network, 16 kHz branch, computed from its published
// weights: one 576-sample window in, one speech probability out, with the
// recurrent state carried from window to window. Everything is allocated in the
// constructor; a window allocates nothing, because it runs on the audio thread.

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
  private readonly bins: number;
  private readonly frameWidth: number;
  private readonly frames: number;
  /** Spectrum magnitudes, channel-major: bins × frames. */
  private readonly spectrum: Float32Array;
  private readonly layers: ConvLayer[];
  private readonly wIh: Float32Array;
  private readonly wHh: Float32Array;
  private readonly bIh: Float32Array;
  private readonly bHh: Float32Array;
  private readonly hidden: number;
  private readonly gates: Float32Array;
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
    this.frames = Math.floor((PADDED - this.frameWidth) / HOP) + 1;
    this.spectrum = new Float32Array(this.bins * this.frames);

    this.layers = [];
    let inChannels = this.bins;
    let inWidth = this.frames;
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

    this.wIh = tensor(weights, 'decoder.rnn.weight_ih');
    this.wHh = tensor(weights, 'decoder.rnn.weight_hh');
    this.bIh = tensor(weights, 'decoder.rnn.bias_ih');
    this.bHh = tensor(weights, 'decoder.rnn.bias_hh');
    this.hidden = this.bIh.length / 4;
    if (inChannels * inWidth !== this.wIh.length / this.bIh.length) throw new Error('silero: the encoder does not fit the rnn');
    this.gates = new Float32Array(4 * this.hidden);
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

  /** Reflection padding on the right, then the short-time spectrum as a strided convolution. */
  private transform(window: Float32Array): void {
    const x = this.padded;
    x.set(window.subarray(0, SILERO_WINDOW));
    for (let i = 0; i < SILERO_CONTEXT; i += 1) x[SILERO_WINDOW + i] = window[SILERO_WINDOW - 2 - i];
    const { basis, bins, frames, frameWidth, spectrum } = this;
    for (let b = 0; b < bins; b += 1) {
      const reRow = b * frameWidth;
      const imRow = (bins + b) * frameWidth;
      for (let f = 0; f < frames; f += 1) {
        const start = f * HOP;
        let re = 0;
        let im = 0;
        for (let k = 0; k < frameWidth; k += 1) {
          const sample = x[start + k];
          re += sample * basis[reRow + k];
          im += sample * basis[imRow + k];
        }
        spectrum[b * frames + f] = Math.sqrt(re * re + im * im);
      }
    }
  }

  /** One LSTM cell step over the encoder's single column. */
  private step(x: Float32Array): void {
    const { wIh, wHh, bIh, bHh, gates, h, c, hidden } = this;
    const inputs = x.length;
    for (let g = 0; g < 4 * hidden; g += 1) {
      let sum = bIh[g] + bHh[g];
      const rowI = g * inputs;
      for (let i = 0; i < inputs; i += 1) sum += wIh[rowI + i] * x[i];
      const rowH = g * hidden;
      for (let j = 0; j < hidden; j += 1) sum += wHh[rowH + j] * h[j];
      gates[g] = sum;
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

/** Kernel-3 convolution with one zero of padding on each side, then negatives clamped to 0. */
function convolve(layer: ConvLayer, input: Float32Array): void {
  const { weight, bias, inChannels, outChannels, inWidth, outWidth, stride, output } = layer;
  for (let o = 0; o < outChannels; o += 1) {
    const rowO = o * inChannels * 3;
    for (let t = 0; t < outWidth; t += 1) {
      let sum = bias[o];
      const first = t * stride - 1;
      for (let i = 0; i < inChannels; i += 1) {
        const row = rowO + i * 3;
        const column = i * inWidth;
        for (let k = 0; k < 3; k += 1) {
          const at = first + k;
          if (at >= 0 && at < inWidth) sum += weight[row + k] * input[column + at];
        }
      }
      output[o * outWidth + t] = sum > 0 ? sum : 0;
    }
  }
}

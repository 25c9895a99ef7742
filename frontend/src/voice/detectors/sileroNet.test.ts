// @vitest-environment node
import { describe, expect, it } from 'vitest';
import * as ort from 'onnxruntime-node';
import { SileroNet, SILERO_CONTEXT, SILERO_WINDOW } from './sileroNet';
import { parseSileroModel } from './sileroModel';
import { dftWindow, SpectrumFft } from '../dsp/spectrum';
import { modelBytes, modelPath, noise, sentence16k } from './testdata/fixtures';

const STEP = SILERO_WINDOW - SILERO_CONTEXT;

/** Windows of 64 samples of context plus 512 new ones, the way the detector cuts a stream. */
function windows(samples: Float32Array): Float32Array[] {
  const out: Float32Array[] = [];
  const padded = new Float32Array(SILERO_CONTEXT + samples.length);
  padded.set(samples, SILERO_CONTEXT);
  for (let at = 0; at + SILERO_WINDOW <= padded.length; at += STEP) out.push(padded.slice(at, at + SILERO_WINDOW));
  return out;
}

/** The reference runtime over the same windows, carrying its state the same way. */
async function reference(input: Float32Array[]): Promise<number[]> {
  const session = await ort.InferenceSession.create(modelPath);
  let state: ort.Tensor = new ort.Tensor('float32', new Float32Array(2 * 128), [2, 1, 128]);
  const sr = new ort.Tensor('int64', BigInt64Array.from([16000n]), []);
  const out: number[] = [];
  for (const window of input) {
    const result = await session.run({ input: new ort.Tensor('float32', window, [1, SILERO_WINDOW]), state, sr });
    out.push((result.output.data as Float32Array)[0]);
    state = result.stateN as ort.Tensor;
  }
  return out;
}

describe('SileroNet', () => {
  const weights = parseSileroModel(modelBytes());
  const speech = sentence16k();

  it.each([
    ['spoken sentence', speech],
    ['silence', new Float32Array(16000)],
    ['noise', noise(16000, 0.05)],
    ['speech after silence', Float32Array.from([...new Float32Array(8000), ...speech.subarray(0, 24000)])],
  ])('matches the reference runtime window by window on %s', async (_name, samples) => {
    const input = windows(samples);
    const expected = await reference(input);
    const net = new SileroNet(weights);
    const actual = input.map((w) => net.probability(w));
    const worst = Math.max(...actual.map((p, i) => Math.abs(p - expected[i])));
    expect(worst).toBeLessThan(1e-4);
  });

  it('hears the sentence as speech and silence as none', () => {
    const net = new SileroNet(weights);
    const probabilities = windows(speech).map((w) => net.probability(w));
    expect(Math.max(...probabilities)).toBeGreaterThan(0.9);
    const quiet = new SileroNet(weights);
    expect(Math.max(...windows(new Float32Array(8000)).map((w) => quiet.probability(w)))).toBeLessThan(0.1);
  });

  it('takes the FFT path only for a basis that is a windowed DFT, with the same magnitudes', () => {
    const basis = weights['stft.forward_basis_buffer'];
    const window = dftWindow(basis, 129, 256);
    expect(window).not.toBeNull();
    const altered = basis.slice();
    altered[5 * 256 + 17] += 1e-3;
    expect(dftWindow(altered, 129, 256)).toBeNull();

    const frame = speech.slice(20_000, 20_256);
    const fast = new Float32Array(129);
    new SpectrumFft(window!).magnitudes(frame, 0, fast, 1, 0);
    const direct = Array.from({ length: 129 }, (_, b) => {
      let re = 0;
      let im = 0;
      for (let k = 0; k < 256; k += 1) {
        re += frame[k] * basis[b * 256 + k];
        im += frame[k] * basis[(129 + b) * 256 + k];
      }
      return Math.hypot(re, im);
    });
    const worst = Math.max(...direct.map((m, b) => Math.abs(m - fast[b]) / Math.max(1, m)));
    expect(worst).toBeLessThan(1e-5);
  });

  it('computes the transform from the basis itself when it is not a DFT', () => {
    const altered = { ...weights, 'stft.forward_basis_buffer': weights['stft.forward_basis_buffer'].slice() };
    altered['stft.forward_basis_buffer'][3 * 256 + 100] += 1e-4;
    const input = windows(speech).slice(0, 60);
    const plain = new SileroNet(weights);
    const direct = new SileroNet(altered);
    const worst = Math.max(...input.map((w) => Math.abs(plain.probability(w) - direct.probability(w))));
    expect(worst).toBeLessThan(1e-3);
  });
});

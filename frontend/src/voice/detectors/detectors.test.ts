// @vitest-environment node
import { beforeAll, describe, expect, it } from 'vitest';
import type { DebugLine } from './detector';
import { loadFvad, type FvadModule } from './fvad';
import { SileroDetector, sileroThreshold } from './sileroDetector';
import { block, blocks, fvadWasm, noise, sentence16k } from './testdata/fixtures';
import { toInt16 } from '../dsp/wav';
import { FrameFeatures } from './webrtcFeatures';
import { webrtcMode, WebRtcVadDetector } from './webrtcVadDetector';

function lines() {
  const out: { source: string; message: string; fields?: Record<string, unknown> }[] = [];
  const debug: DebugLine = (source, message, fields) => out.push({ source, message, fields });
  return { out, debug };
}

describe('silero threshold', () => {
  it.each([
    ['0.3', 0.3],
    ['0.7', 0.7],
    ['0.9', 0.9],
    ['', 0.5],
    ['loud', 0.5],
    ['0', 0.5],
    ['1', 0.5],
    ['-0.2', 0.5],
    ['NaN', 0.5],
    [0.7, 0.5],
    [undefined, 0.5],
  ])('%j reads as %d', (text, value) => {
    expect(sileroThreshold(text)).toBe(value);
  });

  /** A detector whose network answers the given probabilities, one per window. */
  function scripted(probabilities: number[], threshold: unknown) {
    const l = lines();
    let next = 0;
    const detector = new SileroDetector({ probability: () => probabilities[next++] }, threshold, l.debug);
    // One window is four blocks of 128 new samples.
    const verdicts = probabilities.map(() => {
      let verdict = false;
      for (let i = 0; i < 4; i += 1) verdict = detector.isSpeech(block(0.1), 0.1, false);
      return verdict;
    });
    return { verdicts, lines: l.out };
  }

  it('keeps speech through 0.4 and ends it at 0.34 with a 0.5 threshold', () => {
    const { verdicts, lines: out } = scripted([0.2, 0.6, 0.4, 0.34, 0.45, 0.5], '0.5');
    expect(verdicts).toEqual([false, true, true, false, false, true]);
    expect(out.map((l) => [l.message, l.fields?.p])).toEqual([
      ['speech', 0.6],
      ['not speech', 0.34],
      ['speech', 0.5],
    ]);
  });

  it.each([['0'], ['1'], ['abc']])('treats threshold %j as 0.5', (text) => {
    expect(scripted([0.49, 0.5], text).verdicts).toEqual([false, true]);
  });

  it('asks 0.9 while ducked and keeps the network state across the swap', () => {
    const l = lines();
    const seen: number[] = [];
    const probabilities = [0.8, 0.95, 0.8];
    const detector = new SileroDetector(
      {
        probability: (window) => {
          seen.push(window[0]);
          return probabilities[seen.length - 1];
        },
      },
      '0.5',
      l.debug,
    );
    const run = (value: number, ducked: boolean) => {
      let verdict = false;
      for (let i = 0; i < 4; i += 1) verdict = detector.isSpeech(block(value), value, ducked);
      return verdict;
    };
    expect(run(0.1, true)).toBe(false);
    expect(run(0.2, true)).toBe(true);
    expect(run(0.3, false)).toBe(true);
    expect(l.out.map((x) => x.message)).toEqual(['threshold', 'speech', 'threshold']);
    expect(l.out[0].fields).toEqual({ threshold: 0.9, ducked: true });
    // Each window starts with the previous window's last 64 samples.
    expect(seen).toEqual([0, Math.fround(0.1), Math.fround(0.2)]);
  });
});

describe('WebRTC detector', () => {
  let fvad: FvadModule;
  beforeAll(async () => {
    fvad = await loadFvad(fvadWasm());
  });

  it.each([
    ['', 0],
    ['quality', 0],
    ['low-bitrate', 1],
    ['aggressive', 2],
    ['very-aggressive', 3],
    ['shouting', 0],
  ])('names mode %j as %i', (name, mode) => {
    expect(webrtcMode(name)).toBe(mode);
  });

  function verdicts(detector: WebRtcVadDetector, samples: Float32Array, ducked = false) {
    return blocks(samples).map((b) => detector.isSpeech(b, 0, ducked));
  }

  it('hears speech in the sentence and none in silence or, once settled, in faint noise', () => {
    for (const mode of ['quality', 'very-aggressive']) {
      const speech = verdicts(new WebRtcVadDetector(fvad, 16000, mode, () => {}), sentence16k());
      expect(speech.filter(Boolean).length / speech.length).toBeGreaterThan(0.4);
      expect(verdicts(new WebRtcVadDetector(fvad, 16000, mode, () => {}), new Float32Array(32000)).some(Boolean)).toBe(false);
      const hiss = verdicts(new WebRtcVadDetector(fvad, 16000, mode, () => {}), noise(32000, 0.001));
      // Its noise model needs a moment to learn a steady hiss; after half a second it is settled.
      expect(hiss.slice(63).some(Boolean)).toBe(false);
    }
  });

  it('reports verdict changes with the hangover flag and how long the previous verdict held', () => {
    const l = lines();
    verdicts(new WebRtcVadDetector(fvad, 16000, 'quality', l.debug), Float32Array.from([...new Float32Array(3200), ...sentence16k()]));
    const voiced = l.out.filter((x) => x.message === 'voiced');
    const unvoiced = l.out.filter((x) => x.message === 'unvoiced');
    expect(voiced.length).toBeGreaterThan(0);
    expect(voiced[0].fields).toMatchObject({ flag: 1, mode: 0, totalPower: expect.any(Number) });
    expect(voiced[0].fields!.features).toHaveLength(6);
    // The sentence begins after 20 silent frames.
    expect(voiced[0].fields!.heldFrames).toBeGreaterThanOrEqual(20);
    expect(unvoiced.every((x) => x.fields!.flag === 0)).toBe(true);
    const lines_ = l.out.filter((x) => x.message === 'voiced' || x.message === 'unvoiced').map((x) => x.message);
    expect(lines_.every((m, i) => i === 0 || m !== lines_[i - 1])).toBe(true);
  });

  it.each([8000, 16000, 32000])('recomputes the band features at %i Hz in step with the detector', (rate) => {
    const speech = sentence16k();
    const signal = Float32Array.from({ length: Math.floor((speech.length * rate) / 16000) }, (_, i) => speech[Math.floor((i * 16000) / rate)]);
    const handle = fvad._fvad_new();
    fvad._fvad_set_sample_rate(handle, rate);
    fvad._fvad_set_mode(handle, 2);
    const samples = rate / 100;
    const frame = fvad._malloc(samples * 2);
    const features = new FrameFeatures();
    const state = (offset: number, count: number, wide = false) =>
      Array.from(wide ? fvad.HEAP32.subarray((handle + offset) >> 2, ((handle + offset) >> 2) + count) : fvad.HEAP16.subarray((handle + offset) >> 1, ((handle + offset) >> 1) + count));
    let loud = 0;
    for (let at = 0; at + samples <= signal.length; at += samples) {
      for (let i = 0; i < samples; i += 1) fvad.HEAP16[(frame >> 1) + i] = toInt16(signal[at + i]);
      features.snapshot(fvad.HEAP16, fvad.HEAP32, handle);
      fvad._fvad_process(handle, frame, samples);
      features.compute(fvad.HEAP16.subarray(frame >> 1, (frame >> 1) + samples), rate);
      // The filters ran exactly as the detector's did: their states agree to the bit.
      expect([Array.from(features.down), Array.from(features.upper), Array.from(features.lower), Array.from(features.hp)]).toEqual([
        state(4, 4, true),
        state(680, 5),
        state(690, 5),
        state(700, 4),
      ]);
      if (features.totalPower > 10) loud += 1;
    }
    expect(loud).toBeGreaterThan(100);
    fvad._fvad_free(handle);
  });

  it('gives the bands their offsets and no power for a silent frame', () => {
    const features = new FrameFeatures();
    features.compute(new Int16Array(160), 16000);
    expect(Array.from(features.features)).toEqual([368, 368, 272, 176, 176, 176]);
    expect(features.totalPower).toBe(0);
    const tone = Int16Array.from({ length: 160 }, (_, i) => Math.round(8000 * Math.sin((2 * Math.PI * 1500 * i) / 16000)));
    features.compute(tone, 16000);
    // A 1.5 kHz tone: most energy in the 1–2 kHz band.
    expect(Math.max(...features.features)).toBe(features.features[3]);
    expect(features.totalPower).toBeGreaterThan(10);
  });

  it('runs mode 3 while ducked without resetting what it learned', () => {
    const l = lines();
    const detector = new WebRtcVadDetector(fvad, 16000, 'low-bitrate', l.debug);
    const handle = (detector as unknown as { handle: number }).handle;
    const frameCounter = () => fvad.HEAP32[(handle + 276) >> 2];
    verdicts(detector, sentence16k().subarray(0, 16000));
    const learned = frameCounter();
    expect(learned).toBeGreaterThan(0);
    verdicts(detector, sentence16k().subarray(16000, 16128), true);
    expect(frameCounter()).toBeGreaterThanOrEqual(learned);
    verdicts(detector, sentence16k().subarray(16128, 16256), false);
    expect(l.out.filter((x) => x.message === 'vad mode').map((x) => x.fields)).toEqual([
      { mode: 3, ducked: true },
      { mode: 1, ducked: false },
    ]);
  });
});

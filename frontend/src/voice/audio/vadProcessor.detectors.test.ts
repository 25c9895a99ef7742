// @vitest-environment node
import { beforeAll, describe, expect, it } from 'vitest';
import { loadFvad, type FvadModule } from '../detectors/fvad';
import { parseSileroModel } from '../detectors/sileroModel';
import { blocks, fvadWasm, modelBytes, noise, sentence16k } from '../detectors/testdata/fixtures';
import { drive } from './testdata/processorHarness';

describe('silero in the processor', () => {
  it('starts and ends a turn around a spoken sentence', () => {
    const sileroWeights = parseSileroModel(modelBytes());
    const p = drive({ detector: 'silero', sileroWeights, sileroThreshold: '0.5' });
    expect(p.of('detector')).toEqual([{ type: 'detector', engine: 'silero' }]);
    for (const b of blocks(noise(8000, 0.002))) p.feed(b);
    for (const b of blocks(sentence16k())) p.feed(b);
    for (const b of blocks(noise(32000, 0.002, 7))) p.feed(b);
    expect(p.flow().filter((t) => t !== 'audio')).toEqual(['detector', 'speech-start', 'speech-end']);
  });
});

describe('WebRTC in the processor', () => {
  const wasm = fvadWasm();
  let fvad: FvadModule;
  beforeAll(async () => {
    fvad = await loadFvad(wasm);
  });

  it('runs in the processor at 8, 16 and 32 kHz', () => {
    for (const sampleRate of [8000, 16000, 32000]) {
      const p = drive({ detector: 'webrtc', vadMode: 'aggressive', fvadModule: wasm }, { sampleRate, loadFvad: () => fvad });
      expect(p.of('detector')).toEqual([{ type: 'detector', engine: 'webrtc' }]);
    }
  });
});

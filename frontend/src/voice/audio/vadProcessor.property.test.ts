// @vitest-environment node
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { block } from '../detectors/testdata/fixtures';
import { drive } from './testdata/processorHarness';
import { holds, PROPERTY_TIMEOUT } from '../../shared/testing/property';

// Stretches of blocks the detector hears as speech, quiet or silence, or as
// arbitrary floats (a few repeated across the block: what matters is their
// values, and drawing 128 of them made each run slow), with the page's "flush"
// between some of them.
const LEVEL = { loud: 0.1, quiet: 0.005, zero: 0 } as const;
const noiseBlock = fc.float32Array({ minLength: 1, maxLength: 8 }).map((values) => {
  const out = new Float32Array(128);
  for (let i = 0; i < out.length; i += 1) out[i] = values[i % values.length];
  return out;
});
const segment = fc.record({
  samples: fc.oneof(fc.constantFrom(...Object.values(LEVEL)).map(block), noiseBlock),
  blocks: fc.integer({ min: 1, max: 16 }),
  flush: fc.boolean(),
});

describe('voice frames from the turn processor', () => {
  it(
    'posts chunks of the set size, a shorter one only to end a turn or answer a flush, and whole blocks in all',
    () => {
      holds(
        'voice-frame-sizes',
        fc.property(
          fc.array(segment, { minLength: 1, maxLength: 6 }),
          fc.integer({ min: 1, max: 4096 }),
          fc.constantFrom(8000, 16000, 44100, 48000),
          fc.boolean(),
          (segments, chunkSamples, sampleRate, continuous) => {
            const p = drive({ chunkSamples, continuous, minSpeechMs: 20, hangoverMs: 60, prerollMs: 40, debug: false }, { sampleRate });
            let fed = 0;
            for (const s of segments) {
              p.feed(s.samples, s.blocks);
              fed += s.blocks;
              if (s.flush) p.processor.receive({ type: 'flush' });
            }
            p.processor.receive({ type: 'flush' });
            const flow = p.posted.filter((m) => m.type !== 'level' && m.type !== 'debug');
            let inTurn = false;
            let samples = 0;
            // Collected and compared once: an assertion per chunk cost more than the run.
            const faults: string[] = [];
            flow.forEach((m, i) => {
              if (m.type === 'speech-start') inTurn = true;
              if (m.type === 'speech-end') inTurn = false;
              if (m.type !== 'audio') return;
              const bytes = (m.pcm as ArrayBuffer).byteLength;
              samples += bytes / 2;
              if (!(bytes > 0 && bytes % 2 === 0 && bytes <= chunkSamples * 2)) faults.push(`chunk ${i}: ${bytes} bytes`);
              const next = flow[i + 1]?.type;
              if (bytes < chunkSamples * 2 && next !== 'speech-end' && next !== 'flushed') faults.push(`chunk ${i}: short, then ${next}`);
              if (!continuous && !inTurn) faults.push(`chunk ${i}: outside a turn`);
            });
            expect(faults).toEqual([]);
            expect(samples % 128).toBe(0);
            if (continuous) expect(samples).toBe(fed * 128);
            else expect(samples).toBeLessThanOrEqual(fed * 128);
          },
        ),
        50,
      );
    },
    PROPERTY_TIMEOUT,
  );
});

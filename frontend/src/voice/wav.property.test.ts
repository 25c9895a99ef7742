// @vitest-environment node
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { block, drive } from './testdata/processorHarness';
import { encodeWav, recordedSeconds, toInt16 } from './wav';
import { holds, PROPERTY_TIMEOUT } from '../shared/testing/property';

const chunk = fc.int16Array({ maxLength: 300 }).map((samples) => samples.slice().buffer as ArrayBuffer);
const rate = fc.integer({ min: 1, max: 384_000 });

describe('16-bit audio', () => {
  it(
    'packs any chunks at any rate into a WAV file that reads back as them',
    () => {
      holds(
        'wav-encode',
        fc.property(fc.array(chunk, { maxLength: 6 }), rate, (chunks, sampleRate) => {
          const file = encodeWav(chunks, sampleRate);
          const view = new DataView(file);
          const ascii = (at: number) => String.fromCharCode(...new Uint8Array(file, at, 4));
          const data = chunks.reduce((n, c) => n + c.byteLength, 0);
          expect([ascii(0), ascii(8), ascii(12), ascii(36)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
          expect(file.byteLength).toBe(44 + data);
          expect(view.getUint32(4, true)).toBe(36 + data);
          expect(view.getUint32(40, true)).toBe(data);
          expect([view.getUint16(20, true), view.getUint16(22, true), view.getUint16(34, true)]).toEqual([1, 1, 16]);
          expect(view.getUint32(24, true)).toBe(sampleRate);
          expect(view.getUint32(28, true)).toBe(sampleRate * 2);
          expect(Array.from(new Int16Array(file.slice(44)))).toEqual(chunks.flatMap((c) => Array.from(new Int16Array(c))));
          expect(recordedSeconds(chunks, sampleRate)).toBeCloseTo(data / 2 / sampleRate, 12);
        }),
        200,
      );
    },
    PROPERTY_TIMEOUT,
  );

  it(
    'turns any float into a sample in range, keeping order and sign',
    () => {
      holds(
        'wav-to-int16',
        fc.property(fc.double(), fc.double(), (a, b) => {
          for (const v of [a, b]) {
            const s = toInt16(v);
            expect(Number.isInteger(s) && s >= -32768 && s <= 32767).toBe(true);
            if (v > 0) expect(s).toBeGreaterThanOrEqual(0);
            if (v < 0) expect(s).toBeLessThanOrEqual(0);
          }
          if (a <= b) expect(toInt16(a)).toBeLessThanOrEqual(toInt16(b));
        }),
        1000,
      );
    },
    PROPERTY_TIMEOUT,
  );
});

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

// @vitest-environment node
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { encodeWav, recordedSeconds, toInt16 } from './wav';
import { holds, PROPERTY_TIMEOUT } from '../../shared/testing/property';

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

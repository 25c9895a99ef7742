// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { encodeWav, recordedSeconds, toInt16 } from './wav';

describe('WAV packaging', () => {
  it('packs no chunks as a bare 44-byte header', () => {
    const view = new DataView(encodeWav([], 16000));
    expect(view.byteLength).toBe(44);
    expect(view.getUint32(4, true)).toBe(36);
    expect(view.getUint32(40, true)).toBe(0);
  });

  it('writes the format fields and the chunks in order', () => {
    const a = Int16Array.from([1, -2, 3]).buffer;
    const b = Int16Array.from([32767, -32768]).buffer;
    const file = encodeWav([a, b], 48000);
    const view = new DataView(file);
    const ascii = (at: number) => String.fromCharCode(...new Uint8Array(file, at, 4));
    expect([ascii(0), ascii(8), ascii(12), ascii(36)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
    expect([view.getUint32(4, true), view.getUint32(16, true), view.getUint16(20, true), view.getUint16(22, true)]).toEqual([46, 16, 1, 1]);
    expect([view.getUint32(24, true), view.getUint32(28, true), view.getUint16(32, true), view.getUint16(34, true)]).toEqual([48000, 96000, 2, 16]);
    expect(view.getUint32(40, true)).toBe(10);
    expect(Array.from(new Int16Array(file.slice(44)))).toEqual([1, -2, 3, 32767, -32768]);
    expect(recordedSeconds([a, b], 48000)).toBeCloseTo(5 / 48000);
    expect(recordedSeconds([a, b], 0)).toBe(0);
  });

  it.each([
    [0, 0],
    [1, 32767],
    [-1, -32768],
    [2, 32767],
    [-3, -32768],
    [0.5, 16383],
    [-0.5, -16384],
    [1e-5, 0],
    [-1e-5, 0],
  ])('converts %d to %i', (sample, value) => {
    expect(toInt16(sample)).toBe(value);
  });
});

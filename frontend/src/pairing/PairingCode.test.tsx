import { cleanup } from '@testing-library/react';
import jsQR from 'jsqr';
import { afterEach, describe, expect, it } from 'vitest';
import type { PairOffer } from '../api/client';
import { renderInApp } from '../shared/testing/render';
import { PairingCode } from './PairingCode';

afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
});

/** The dark modules of the drawn QR code, read back from the runs of its SVG path. */
function modulesOf(svg: SVGSVGElement): boolean[][] {
  const size = Number(svg.getAttribute('viewBox')?.split(' ')[2]);
  const grid = Array.from({ length: size }, () => new Array<boolean>(size).fill(false));
  const paths = [...svg.querySelectorAll('path')];
  const dark = paths.find((path) => path.getAttribute('fill') === '#000000')!;
  for (const [, x, y, run] of dark.getAttribute('d')!.matchAll(/M(\d+)[ ,](\d+) ?h(\d+)v1H\d+z/g)) {
    for (let i = 0; i < Number(run); i += 1) grid[Number(y)][Number(x) + i] = true;
  }
  return grid;
}

const LEVELS = ['M', 'L', 'H', 'Q'];

/** The error-correction level from the format bits beside the top-left finder. */
function levelOf(grid: boolean[][]): string {
  // Bit i of the 15 format bits, as the symbol places its first copy: [row][column].
  const places = [
    ...[0, 1, 2, 3, 4, 5].map((row) => [row, 8]),
    [7, 8],
    [8, 8],
    [8, 7],
    ...[9, 10, 11, 12, 13, 14].map((i) => [8, 14 - i]),
  ];
  let bits = 0;
  places.forEach(([row, column], i) => {
    if (grid[row][column]) bits |= 1 << i;
  });
  return LEVELS[((bits ^ 0x5412) >> 13) & 3];
}

/** What a camera would read: the modules scaled up on white with a quiet zone. */
function decode(grid: boolean[][]): string | undefined {
  const scale = 4;
  const quiet = 4;
  const side = (grid.length + 2 * quiet) * scale;
  const pixels = new Uint8ClampedArray(side * side * 4).fill(255);
  grid.forEach((row, y) =>
    row.forEach((dark, x) => {
      if (!dark) return;
      for (let dy = 0; dy < scale; dy += 1) {
        for (let dx = 0; dx < scale; dx += 1) {
          const at = (((y + quiet) * scale + dy) * side + (x + quiet) * scale + dx) * 4;
          pixels.fill(0, at, at + 3);
        }
      }
    }),
  );
  return jsQR(pixels, side, side)?.data;
}

describe('PairingCode QR', () => {
  // Byte-mode capacities decide these: version 3 holds 53 bytes at L and 42 at M,
  // version 2 holds 32 at L, 26 at M and 20 at Q.
  it.each([
    ['a 42-byte link: version 3, raised from L to M', 'http://127.0.0.1:8710/pair?code=AB12CD34EF', 3, 'M'],
    ['a 19-byte link: version 2, raised from L to Q', 'https://b.example/p', 2, 'Q'],
    ['a 47-byte link: version 3, where only L fits', 'http://192.168.178.20:8710/pair?code=Q7KX2M9PZR', 3, 'L'],
  ])('%s', (_, link, version, level) => {
    const offer: PairOffer = { code: 'AB12CD34EF', expires_at: '2030-01-01T00:00:00Z', pair_url: link };
    const { container } = renderInApp(<PairingCode offer={offer} />);
    const svg = container.querySelector('.corvela-qr-box svg') as SVGSVGElement;
    expect([svg.getAttribute('width'), svg.getAttribute('height')]).toEqual(['196', '196']);
    const grid = modulesOf(svg);
    // No quiet zone of its own: the white box around it is the margin.
    expect(grid.length).toBe(17 + 4 * version);
    expect(levelOf(grid)).toBe(level);
    expect(decode(grid)).toBe(link);
  });
});

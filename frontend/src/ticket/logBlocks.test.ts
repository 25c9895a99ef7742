import { describe, expect, it } from 'vitest';
import { BLOCK_CHARS, LogBlocks } from './logBlocks';

const line = (i: number) => `line ${String(i).padStart(6, '0')} ${'x'.repeat(50)}\n`;
const text = (from: number, to: number) => Array.from({ length: to - from }, (_, k) => line(from + k)).join('');

function blocksOf(host: HTMLElement) {
  return [...host.children].map((b) => ({
    text: b.textContent ?? '',
    resting: (b as HTMLElement).style.contentVisibility === 'auto',
  }));
}

describe('LogBlocks', () => {
  it('keeps the text exact through appends of any size, in blocks of whole lines', () => {
    const host = document.createElement('pre');
    const blocks = new LogBlocks(host);
    const all = text(0, 3000);
    blocks.reset(all.slice(0, 100_000));
    let at = 100_000;
    for (const step of [7, 1, 5000, 40_000, 123, 70_000]) {
      blocks.append(all.slice(at, at + step));
      at += step;
    }
    blocks.append(all.slice(at));
    expect(host.textContent).toBe(all);
    const parts = blocksOf(host);
    expect(parts.length).toBeGreaterThan(3);
    for (const part of parts.slice(0, -1)) {
      expect(part.text.endsWith('\n')).toBe(true);
      expect(part.text.length).toBeGreaterThanOrEqual(BLOCK_CHARS);
      expect(part.text.length).toBeLessThan(BLOCK_CHARS + line(0).length);
    }
  });

  it('continues an unfinished line in its block even when the block is full', () => {
    const host = document.createElement('pre');
    const blocks = new LogBlocks(host);
    blocks.reset(`${'y'.repeat(BLOCK_CHARS + 10)}`);
    blocks.append('still the same line\nnext line\n');
    const parts = blocksOf(host);
    expect(parts.map((p) => p.text)).toEqual([`${'y'.repeat(BLOCK_CHARS + 10)}still the same line\n`, 'next line\n']);
  });

  it('lets every block but the last two skip layout while out of sight', () => {
    const host = document.createElement('pre');
    new LogBlocks(host).reset(text(0, 4000));
    const resting = blocksOf(host).map((p) => p.resting);
    expect(resting.slice(-2)).toEqual([false, false]);
    expect(resting.slice(0, -2).every(Boolean)).toBe(true);
    expect((host.firstElementChild as HTMLElement).style.containIntrinsicSize).toMatch(/^auto \d+px$/);
  });

  it('starts afresh on reset', () => {
    const host = document.createElement('pre');
    const blocks = new LogBlocks(host);
    blocks.reset(text(0, 2000));
    blocks.reset('short\n');
    expect(host.children).toHaveLength(1);
    expect(host.textContent).toBe('short\n');
  });
});

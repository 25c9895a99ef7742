import { describe, expect, it } from 'vitest';
import { itemAt, itemTops, keptMounted, windowParts, type WindowPart } from './windowing';

const GAP = 8;
// Ten cards of 92 px: each takes 100 px with its gap.
const tens = itemTops(new Array(10).fill(92), GAP);

/** The parts as "i" for a mounted item and "from-to:height" for a spacer. */
const describeParts = (parts: WindowPart[]) =>
  parts.map((part) => ('item' in part ? String(part.item) : `${part.from}-${part.to}:${part.height}`));

describe('column window', () => {
  it('places items one gap apart and finds the item at a height', () => {
    const tops = itemTops([10, 20, 30], GAP);
    expect([...tops]).toEqual([0, 18, 46, 84]);
    expect([-5, 0, 17, 18, 45, 46, 500].map((y) => itemAt(tops, y))).toEqual([0, 0, 0, 1, 1, 2, 2]);
  });

  it.each<[string, number, number, number[], string[]]>([
    ['all in view', 0, 2000, [], ['0', '1', '2', '3', '4', '5', '6', '7', '8', '9']],
    ['the top', 0, 150, [], ['0', '1', '2-10:792']],
    ['the middle', 250, 450, [], ['0-2:192', '2', '3', '4', '5-10:492']],
    ['the bottom', 930, 1200, [], ['0-9:892', '9']],
    ['a range reaching above the top', -400, 50, [], ['0', '1-10:892']],
    ['a pinned item far below', 0, 150, [8], ['0', '1', '2-8:592', '8', '9-10:92']],
    ['a pinned item above', 650, 700, [1], ['0-1:92', '1', '2-6:392', '6', '7', '8-10:192']],
    ['a pinned item in view, and one not in the column', 250, 450, [3, -1, 12], ['0-2:192', '2', '3', '4', '5-10:492']],
  ])('%s', (_case, from, to, pinned, expected) => {
    const parts = windowParts(tens, GAP, from, to, pinned);
    expect(describeParts(parts)).toEqual(expected);
    // Laid out gap apart, the parts are exactly as tall as all the items would be.
    const heights = parts.map((part) => ('item' in part ? 92 : part.height));
    expect(heights.reduce((sum, height) => sum + height, 0) + GAP * (parts.length - 1)).toBe(tens[10] - GAP);
  });

  it('has no parts for an empty column', () => {
    expect(windowParts(itemTops([], GAP), GAP, 0, 500, [0])).toEqual([]);
  });
});

describe('cards kept mounted', () => {
  const ids = [11, 12, 13, 14, 15];
  it.each<[string, number | null, number | null, number[]]>([
    ['nothing dragged or focused', null, null, []],
    ['the dragged card', 14, null, [14]],
    ['a focused card and both its neighbours', null, 13, [12, 13, 14]],
    ['the first card focused', null, 11, [11, 12]],
    ['the last card focused, another dragged', 12, 15, [12, 14, 15]],
    ['a focused card no longer in the column', null, 99, []],
  ])('%s', (_case, dragged, focused, expected) => {
    expect(keptMounted(ids, dragged, focused)).toEqual(expected);
  });
});

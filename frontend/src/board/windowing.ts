// Which cards of a long column are mounted: those within reach of the visible
// part, plus a few that must stay (the one being dragged, the one with the
// keyboard focus). Every run of cards left out is stood in for by one spacer
// of their height, so the scroll height and position stay as if all were there.

/** A mounted item, or a spacer standing for the items `from` to `to` (exclusive). */
export type WindowPart = { item: number } | { from: number; to: number; height: number };

/**
 * Where each item starts, for items laid out one under the other `gap` apart:
 * `tops[i]` is the height of the items before i and their gaps; `tops[n]` is
 * one gap more than the whole run.
 */
export function itemTops(heights: ArrayLike<number>, gap: number): Float64Array {
  const tops = new Float64Array(heights.length + 1);
  for (let i = 0; i < heights.length; i++) tops[i + 1] = tops[i] + heights[i] + gap;
  return tops;
}

/** The item at height `y`, counting its gap below as its own; clamped to the items there are. */
export function itemAt(tops: Float64Array, y: number): number {
  let low = 0;
  let high = tops.length - 2;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (tops[middle] <= y) low = middle;
    else high = middle - 1;
  }
  return low;
}

/**
 * The parts of a window over the items showing heights `from` to `to`, with the
 * `pinned` items mounted wherever they are. A spacer sits between flex items
 * that are `gap` apart, so it is one gap shorter than the items it stands for.
 */
export function windowParts(
  tops: Float64Array,
  gap: number,
  from: number,
  to: number,
  pinned: readonly number[] = [],
): WindowPart[] {
  const count = tops.length - 1;
  if (count <= 0) return [];
  const first = itemAt(tops, Math.max(0, from));
  const last = itemAt(tops, Math.max(from, to));
  const mounted = new Set<number>();
  for (let i = first; i <= last; i++) mounted.add(i);
  for (const index of pinned) if (index >= 0 && index < count) mounted.add(index);
  const parts: WindowPart[] = [];
  let next = 0;
  const spacer = (to: number) => {
    if (to > next) parts.push({ from: next, to, height: tops[to] - tops[next] - gap });
  };
  for (const index of [...mounted].sort((a, b) => a - b)) {
    spacer(index);
    parts.push({ item: index });
    next = index + 1;
  }
  spacer(count);
  return parts;
}

/**
 * The ids a column keeps mounted wherever they are: the dragged card, and the
 * focused one with its neighbours, so that Tab and Shift+Tab find the next card
 * before a scroll could mount it.
 */
export function keptMounted(ids: readonly number[], draggedId: number | null, focusedId: number | null): number[] {
  const kept = draggedId === null ? [] : [draggedId];
  const at = focusedId === null ? -1 : ids.indexOf(focusedId);
  if (at >= 0) kept.push(...ids.slice(Math.max(0, at - 1), at + 2));
  return kept;
}

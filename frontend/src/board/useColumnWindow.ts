// The window of a column's scrolling card list: where it is scrolled to, how
// tall it is, and the measured height of every card mounted so far, from which
// the heights of the others are estimated.
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type RefObject, type UIEvent } from 'react';
import { itemTops, windowParts, type WindowPart } from './windowing';

/** The space between two cards, as the stylesheet sets it. */
export const CARD_GAP = 8;
/** How far beyond the visible part cards are mounted, so a short scroll or the next Tab finds them there. */
const OVERSCAN_PX = 400;
/** A card's height before any card of the column was measured: a title line and a row of tags. */
const FIRST_ESTIMATE_PX = 90;
/** The attribute that carries a mounted card's ticket id on its slot. */
export const SLOT_ATTRIBUTE = 'data-slot';

interface View {
  top: number;
  height: number;
  width: number;
}

/** A mounted card at or below the top of the view, and where it sat in the scrolled content. */
interface Anchor {
  id: string;
  at: number;
}

export interface ColumnWindow {
  /** The scrolling element, whose children are the parts' elements. */
  scrollerRef: RefObject<HTMLDivElement>;
  onScroll: (event: UIEvent<HTMLElement>) => void;
  parts: WindowPart[];
}

/** Where `child` starts in the scrolled content of `scroller`. */
const contentTop = (scroller: Element, child: Element) =>
  child.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;

function firstInView(scroller: HTMLElement): Anchor | null {
  for (const child of scroller.children) {
    const id = child.getAttribute(SLOT_ATTRIBUTE);
    if (id === null) continue;
    const at = contentTop(scroller, child);
    if (at >= scroller.scrollTop) return { id, at };
  }
  return null;
}

export function useColumnWindow(ids: readonly number[], pinnedIds: readonly number[]): ColumnWindow {
  const scrollerRef = useRef<HTMLDivElement>(null);
  // Until the element is laid out, the window is as tall as the page's.
  const [view, setView] = useState<View>(() => ({ top: 0, height: window.innerHeight, width: 0 }));
  const heights = useRef(new Map<number, number>()).current;
  // Set once, from the first cards measured: were it to follow every measurement,
  // the thousands of estimated cards above the view would move the view with it.
  const estimate = useRef<number | null>(null);
  const anchor = useRef<Anchor | null>(null);
  const [measured, setMeasured] = useState(0);

  const tops = useMemo(() => {
    const guess = estimate.current ?? FIRST_ESTIMATE_PX;
    const list = new Float64Array(ids.length);
    for (let i = 0; i < ids.length; i++) list[i] = heights.get(ids[i]) ?? guess;
    return itemTops(list, CARD_GAP);
    // `measured` moves on whenever `heights` changed.
  }, [ids, heights, measured]);

  const parts = useMemo(() => {
    const pinned = pinnedIds.map((id) => ids.indexOf(id));
    return windowParts(tops, CARD_GAP, view.top - OVERSCAN_PX, view.top + view.height + OVERSCAN_PX, pinned);
  }, [tops, ids, pinnedIds, view.top, view.height]);

  const onScroll = useCallback((event: UIEvent<HTMLElement>) => {
    const top = event.currentTarget.scrollTop;
    setView((current) => (current.top === top ? current : { ...current, top }));
  }, []);

  // The scroller lives as long as the column: its size is watched from the start.
  useLayoutEffect(() => {
    const element = scrollerRef.current;
    if (!element || typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(([entry]) => {
      const { height, width } = entry.contentRect;
      setView((current) => (current.height === height && current.width === width ? current : { ...current, height, width }));
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // After every render, before it is painted:
  // - the card that was first in view stays where it was on screen, whatever
  //   changed above it (cards measured, mounted or added); browsers that would
  //   do this themselves are told not to (overflow-anchor), and not all do;
  // - the mounted cards are measured, which a new width or new content may have
  //   changed; another render follows only when one did.
  useLayoutEffect(() => {
    const element = scrollerRef.current;
    if (!element) return;
    const kept = anchor.current;
    const slot = kept && element.querySelector(`[${SLOT_ATTRIBUTE}="${kept.id}"]`);
    if (kept && slot) {
      const moved = contentTop(element, slot) - kept.at;
      if (Math.abs(moved) >= 0.5) element.scrollTop += moved;
    }
    let changed = false;
    for (const child of element.children) {
      const id = child.getAttribute(SLOT_ATTRIBUTE);
      if (id === null) continue;
      const height = (child as HTMLElement).offsetHeight;
      if (heights.get(Number(id)) !== height) {
        heights.set(Number(id), height);
        changed = true;
      }
    }
    if (changed && estimate.current === null) {
      let sum = 0;
      for (const height of heights.values()) sum += height;
      estimate.current = sum / heights.size;
    }
    // A column scrolled to its top stays there: cards added above come into view.
    anchor.current = element.scrollTop > 0 ? firstInView(element) : null;
    if (changed) setMeasured((count) => count + 1);
  });

  return { scrollerRef, onScroll, parts };
}

// Whether the window is wide enough for the header's tab bar: the UI library's
// "md" breakpoint, watched through a media query of our own so the header
// needs none of the library's runtime on the board's first screen.
import { useSyncExternalStore } from 'react';

// One query for the page, made on first use: the header reads it on every render.
let wide: MediaQueryList | null = null;
const wideQuery = () => (wide ??= window.matchMedia('(min-width: 768px)'));

function subscribe(changed: () => void) {
  const query = wideQuery();
  query.addEventListener('change', changed);
  return () => query.removeEventListener('change', changed);
}

const isWide = () => wideQuery().matches;

export function useWideScreen(): boolean {
  return useSyncExternalStore(subscribe, isWide, () => true);
}

// Whether the window is wide enough for the header's tab bar: the UI library's
// "md" breakpoint, watched through a media query of our own so the header
// needs none of the library's runtime on the board's first screen.
import { useSyncExternalStore } from 'react';

const WIDE = '(min-width: 768px)';

function subscribe(changed: () => void) {
  const query = window.matchMedia(WIDE);
  query.addEventListener('change', changed);
  return () => query.removeEventListener('change', changed);
}

const isWide = () => window.matchMedia(WIDE).matches;

export function useWideScreen(): boolean {
  return useSyncExternalStore(subscribe, isWide, () => true);
}

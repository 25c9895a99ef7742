// The app's dark theme for the UI library's components, kept out of the board's
// first screen: that screen draws only plain elements, and the library's theme
// provider costs a first render tens of milliseconds of style machinery. Every
// part that loads on demand is wrapped in the theme as it loads, and the
// theme's code loads with it.
import { useSyncExternalStore, type ComponentType } from 'react';

/** The theme's base text style, as its dark design tokens give it (a test holds the two equal). */
export const FRAME_TEXT = {
  color: 'rgba(255,255,255,0.85)',
  fontSize: 14,
  lineHeight: 1.5714285714285714,
  fontFamily:
    "-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, 'Helvetica Neue', Arial, 'Noto Sans', sans-serif, " +
    "'Apple Color Emoji', 'Segoe UI Emoji', 'Segoe UI Symbol', 'Noto Color Emoji'",
} as const;

// The theme's hash class, once a themed part has rendered: it scopes the
// library's shared resets (links among them), which exist only from then on.
let hashClass = '';
const listeners = new Set<() => void>();

export function publishThemeHash(hash: string): void {
  if (hash === hashClass) return;
  hashClass = hash;
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** The theme's hash class, or '' until a themed part has rendered. */
export function useThemeHash(): string {
  return useSyncExternalStore(subscribe, () => hashClass);
}

/** `load`'s component inside the app's dark theme; the theme's code loads alongside it. */
export function themed<P extends object>(load: () => Promise<ComponentType<P>>): () => Promise<ComponentType<P>> {
  return () =>
    Promise.all([load(), import('./Themed')]).then(([Loaded, { Themed }]) => {
      function ThemedPart(props: P) {
        return (
          <Themed>
            <Loaded {...props} />
          </Themed>
        );
      }
      return ThemedPart;
    });
}

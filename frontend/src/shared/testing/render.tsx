// Rendering the board's screens in tests: the browser APIs that jsdom lacks
// and the UI library needs, and the board's app frame so that toasts have
// somewhere to go, with the screen inside the app's theme as when it loads.
import type { ReactElement, ReactNode } from 'react';
import { act, cleanup, render } from '@testing-library/react';
import { AppFrame } from '../../app/AppFrame';
import { MessageHost } from '../../app/MessageHost';
import { Themed } from '../Themed';
import { afterEach, beforeEach, vi, type Mock } from 'vitest';
import { fakeIntervals } from './timers';

if (!window.matchMedia) {
  window.matchMedia = (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addListener: () => undefined,
      removeListener: () => undefined,
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
      dispatchEvent: () => false,
    }) as MediaQueryList;
}
if (!window.ResizeObserver) {
  window.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}

// Loaded up front, so a test's first toast shows as soon as its last ones do.
const loadHost = () => Promise.resolve(MessageHost);

function InApp({ children }: { children: ReactNode }) {
  return (
    <AppFrame loadHost={loadHost}>
      <Themed>{children}</Themed>
    </AppFrame>
  );
}

/** Renders inside the app frame; `rerender` keeps the container, so state below it survives. */
export function renderInApp(ui: ReactElement) {
  return render(ui, { wrapper: InApp });
}

/** Lets pending promises and the effects they trigger settle. */
export const settle = () => act(async () => {});

/** The texts of the toasts on the page, oldest first. */
export const toasts = () => [...document.querySelectorAll('.ant-message-notice')].map((notice) => notice.textContent);

/**
 * Keeps the tests of a file apart: before each, the API mocks are reset and
 * (unless `intervals` is false) the interval timers faked; after each, the
 * page is emptied, pop-ups in portals included, and the real timers are back.
 */
export function isolateScreenTests(mocks: Record<string, Mock>, { intervals = true } = {}) {
  beforeEach(() => {
    if (intervals) fakeIntervals();
    for (const mock of Object.values(mocks)) mock.mockReset();
  });
  afterEach(() => {
    cleanup();
    document.body.innerHTML = '';
    vi.useRealTimers();
  });
}

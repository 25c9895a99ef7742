// Rendering the board's screens in tests: the browser APIs that jsdom lacks
// and the UI library needs, and the library's app container so that toasts
// have somewhere to go.
import type { ReactElement, ReactNode } from 'react';
import { act, render } from '@testing-library/react';
import { App, ConfigProvider, theme } from 'antd';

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

function InApp({ children }: { children: ReactNode }) {
  return (
    <ConfigProvider theme={{ algorithm: theme.darkAlgorithm }}>
      <App>{children}</App>
    </ConfigProvider>
  );
}

/** Renders inside the app container; `rerender` keeps the container, so state below it survives. */
export function renderInApp(ui: ReactElement) {
  return render(ui, { wrapper: InApp });
}

/** Lets pending promises and the effects they trigger settle. */
export const settle = () => act(async () => {});

/** The texts of the toasts on the page, oldest first. */
export const toasts = () => [...document.querySelectorAll('.ant-message-notice')].map((notice) => notice.textContent);

// Test helpers for the board's detail screens: the browser APIs that jsdom
// lacks and the UI library needs, and rendering inside the library's app
// container so toasts have somewhere to go.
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

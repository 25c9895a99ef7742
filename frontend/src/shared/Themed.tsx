// The UI library's dark theme around a part that loaded on demand; the first
// one to render hands the theme's hash class to the app's frame.
import { useLayoutEffect, type ReactNode } from 'react';
import { ConfigProvider, theme } from 'antd';
import { publishThemeHash } from './theme';

// One object for every part, so the library derives the theme's tokens once.
const DARK = { algorithm: theme.darkAlgorithm };

function PublishHash() {
  const { hashId } = theme.useToken();
  useLayoutEffect(() => publishThemeHash(hashId), [hashId]);
  return null;
}

export function Themed({ children }: { children: ReactNode }) {
  return (
    <ConfigProvider theme={DARK}>
      <PublishHash />
      {children}
    </ConfigProvider>
  );
}

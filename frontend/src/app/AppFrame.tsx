// The container of every screen: the theme's base text style and the outlet
// for toasts. The UI library's own app container would also bring its modal
// and notification machinery into the first script, which the board never uses.
import { useCallback, useRef, useState, type ComponentType, type ReactNode } from 'react';
import type { MessageInstance } from 'antd/es/message/interface';
import { FRAME_TEXT, themed, useThemeHash } from '../shared/theme';
import { ToastContext, type Toast } from '../shared/toastContext';

type Host = ComponentType<{ onReady: (api: MessageInstance) => void }>;

function present(api: MessageInstance, { kind, text, key }: Toast) {
  api[kind](key === undefined ? text : { content: text, key });
}

const loadMessageHost: () => Promise<Host> = themed(() => import('./MessageHost').then((module) => module.MessageHost));

/** `loadHost` fetches the message host's chunk; a test may hand in its own. */
export function AppFrame({
  children,
  loadHost = loadMessageHost,
}: {
  children: ReactNode;
  loadHost?: () => Promise<Host>;
}) {
  // The theme's hash class scopes the UI library's shared resets (links among
  // them) to everything inside the frame, as its own app container does.
  const hashId = useThemeHash();
  const [Host, setHost] = useState<Host | null>(null);
  const api = useRef<MessageInstance | null>(null);
  const waiting = useRef<Toast[]>([]);
  const loading = useRef(false);

  const show = useCallback(
    (toast: Toast) => {
      if (api.current) {
        present(api.current, toast);
        return;
      }
      waiting.current.push(toast);
      if (loading.current) return;
      loading.current = true;
      // A failed load keeps the toasts waiting; the next toast tries again.
      loadHost().then(
        (loaded) => setHost(() => loaded),
        () => {
          loading.current = false;
        },
      );
    },
    [loadHost],
  );

  const onReady = useCallback((ready: MessageInstance) => {
    api.current = ready;
    for (const toast of waiting.current.splice(0)) present(ready, toast);
  }, []);

  return (
    <div className={hashId ? `corvela-root ${hashId}` : 'corvela-root'} style={FRAME_TEXT}>
      <ToastContext.Provider value={show}>{children}</ToastContext.Provider>
      {Host && <Host onReady={onReady} />}
    </div>
  );
}

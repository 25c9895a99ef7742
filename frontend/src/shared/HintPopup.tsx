// The UI library's tooltip, open from the start: mounted by HoverHint once the
// pointer is already on its element.
import type { ReactElement, ReactNode } from 'react';
import { Tooltip } from 'antd';

export function HintPopup({ title, children }: { title: ReactNode; children: ReactElement }) {
  return (
    <Tooltip title={title} defaultOpen>
      {children}
    </Tooltip>
  );
}

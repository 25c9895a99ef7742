import type { ReactNode } from 'react';
import { Badge } from 'antd';
import type { Tab } from './routes';
import { TAB_LABELS } from './tabs';

/** A tab's label in the menus, with a small status badge where that tab needs attention. */
export function tabLabel(tab: Tab, tokenRejected: boolean, hasBlockers: boolean): ReactNode {
  const status = tab === 'settings' && tokenRejected ? 'error' : tab === 'setup' && hasBlockers ? 'warning' : null;
  if (!status) return TAB_LABELS[tab];
  return (
    <span className="corvela-tab-label">
      {TAB_LABELS[tab]} <Badge status={status} />
    </span>
  );
}

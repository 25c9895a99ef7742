// The drop-down of the secondary tabs under the header's "more" button; loaded
// when the pointer first reaches the button.
import type { ReactElement } from 'react';
import { Dropdown } from 'antd';
import type { Tab } from './routes';
import { SECONDARY_TABS } from './tabs';
import { tabLabel } from './tabLabel';

export interface MoreMenuProps {
  tab: Tab;
  tokenRejected: boolean;
  hasBlockers: boolean;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  goTab: (tab: Tab) => void;
  children: ReactElement;
}

export function MoreMenu({ tab, tokenRejected, hasBlockers, open, onOpenChange, goTab, children }: MoreMenuProps) {
  const items = SECONDARY_TABS.map((key) => ({ key, label: tabLabel(key, tokenRejected, hasBlockers) }));
  return (
    <Dropdown
      trigger={['hover']}
      open={open}
      onOpenChange={onOpenChange}
      menu={{
        items,
        selectedKeys: [tab],
        onClick: ({ key }) => {
          onOpenChange(false);
          goTab(key as Tab);
        },
      }}
    >
      {children}
    </Dropdown>
  );
}

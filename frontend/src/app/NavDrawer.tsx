// The narrow screen's menu: every tab in a drawer from the left; loaded when
// the menu button is first pressed.
import { Drawer, Menu } from 'antd';
import type { Tab } from './routes';
import { primaryTabs, SECONDARY_TABS, TAB_LABELS } from './tabs';
import { tabLabel } from './tabLabel';

export interface NavDrawerProps {
  tab: Tab;
  prdsOn: boolean;
  tokenRejected: boolean;
  hasBlockers: boolean;
  open: boolean;
  onClose: () => void;
  goTab: (tab: Tab) => void;
}

export function NavDrawer({ tab, prdsOn, tokenRejected, hasBlockers, open, onClose, goTab }: NavDrawerProps) {
  const primary = primaryTabs(prdsOn).map((key) => ({ key, label: TAB_LABELS[key] }));
  const secondary = SECONDARY_TABS.map((key) => ({ key, label: tabLabel(key, tokenRejected, hasBlockers) }));
  return (
    <Drawer title="corvela" placement="left" width={220} open={open} onClose={onClose} styles={{ body: { padding: 0 } }}>
      <Menu
        mode="inline"
        className="corvela-drawer-menu"
        selectedKeys={[tab]}
        items={[...primary, { type: 'divider' }, ...secondary]}
        onClick={({ key }) => {
          onClose();
          goTab(key as Tab);
        }}
      />
    </Drawer>
  );
}

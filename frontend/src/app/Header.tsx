// The 46 px header: the primary tabs in a menu (or in a drawer on narrow
// screens), the secondary tabs under "more", and the board's own controls.
import { useState, type ReactNode } from 'react';
import { Badge, Button, Drawer, Dropdown, Grid, Menu, Switch, Typography, type MenuProps } from 'antd';
import { MenuOutlined, MoreOutlined } from '@ant-design/icons';
import type { Tab } from './routes';
import { primaryTabs, SECONDARY_TABS, TAB_LABELS } from './tabs';

export interface HeaderProps {
  tab: Tab;
  prdsOn: boolean;
  tokenRejected: boolean;
  hasBlockers: boolean;
  closedShown: boolean;
  onClosedShown: (shown: boolean) => void;
  onNewTicket: () => void;
  goTab: (tab: Tab) => void;
}

type Items = NonNullable<MenuProps['items']>;

function tabLabel(tab: Tab, tokenRejected: boolean, hasBlockers: boolean): ReactNode {
  const status = tab === 'settings' && tokenRejected ? 'error' : tab === 'setup' && hasBlockers ? 'warning' : null;
  if (!status) return TAB_LABELS[tab];
  return (
    <span className="corvela-tab-label">
      {TAB_LABELS[tab]} <Badge status={status} />
    </span>
  );
}

export function Header(props: HeaderProps) {
  const { tab, prdsOn, tokenRejected, hasBlockers, goTab } = props;
  const wide = Grid.useBreakpoint().md ?? false;
  const [drawerOpen, setDrawerOpen] = useState(false);
  const primary: Items = primaryTabs(prdsOn).map((key) => ({ key, label: TAB_LABELS[key] }));
  const secondary: Items = SECONDARY_TABS.map((key) => ({ key, label: tabLabel(key, tokenRejected, hasBlockers) }));
  const moreStatus = tokenRejected ? 'error' : hasBlockers ? 'warning' : undefined;

  const title = (
    <Typography.Title level={5} className="corvela-title">
      <a
        href="/"
        onClick={(event) => {
          event.preventDefault();
          goTab('tasks');
        }}
      >
        corvela
      </a>
    </Typography.Title>
  );

  const boardControls = tab === 'tasks' && (
    <div className="corvela-board-controls">
      <Switch
        size="small"
        checked={props.closedShown}
        onChange={props.onClosedShown}
        checkedChildren="closed shown"
        unCheckedChildren="closed hidden"
      />
      <Button size="small" type="primary" onClick={props.onNewTicket}>
        New ticket
      </Button>
    </div>
  );

  if (!wide) {
    return (
      <header className="corvela-header corvela-header-narrow">
        <Button type="text" aria-label="menu" icon={<MenuOutlined />} onClick={() => setDrawerOpen(true)} />
        {title}
        <div className="corvela-header-gap" />
        {boardControls}
        <Drawer
          title="corvela"
          placement="left"
          width={220}
          open={drawerOpen}
          onClose={() => setDrawerOpen(false)}
          styles={{ body: { padding: 0 } }}
        >
          <Menu
            mode="inline"
            className="corvela-drawer-menu"
            selectedKeys={[tab]}
            items={[...primary, { type: 'divider' }, ...secondary]}
            onClick={({ key }) => {
              setDrawerOpen(false);
              goTab(key as Tab);
            }}
          />
        </Drawer>
      </header>
    );
  }

  return (
    <header className="corvela-header corvela-header-wide">
      {title}
      <Menu
        theme="dark"
        mode="horizontal"
        className="corvela-header-menu"
        selectedKeys={[tab]}
        items={primary}
        onClick={({ key }) => goTab(key as Tab)}
      />
      {boardControls}
      <Dropdown trigger={['hover']} menu={{ items: secondary, selectedKeys: [tab], onClick: ({ key }) => goTab(key as Tab) }}>
        <Badge dot={moreStatus !== undefined} status={moreStatus}>
          <Button
            type="text"
            aria-label="more"
            icon={<MoreOutlined />}
            style={SECONDARY_TABS.includes(tab) ? { background: 'rgba(255, 255, 255, 0.18)' } : undefined}
          />
        </Badge>
      </Dropdown>
    </header>
  );
}

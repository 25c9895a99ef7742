// The 46 px header: the primary tabs in a bar (or in a drawer on narrow
// screens), the secondary tabs under "more", and the board's own controls.
// The drawer and the drop-down load on first use: the board's first screen
// needs neither. The header's switch and buttons are plain elements drawn like
// the UI library's: its first component on a page costs the board's first
// render some 250 ms of style generation.
import { useState, type KeyboardEvent } from 'react';
import { MenuOutlined, MoreOutlined } from '@ant-design/icons';
import { InAppLink } from '../shared/InAppLink';
import { onDemand } from '../shared/onDemand';
import type { MoreMenuProps } from './MoreMenu';
import type { NavDrawerProps } from './NavDrawer';
import type { Tab } from './routes';
import { primaryTabs, SECONDARY_TABS, TAB_LABELS } from './tabs';
import { useWideScreen } from './useWideScreen';
import './header.css';

export const moreMenu = onDemand<MoreMenuProps>(() => import('./MoreMenu').then((module) => module.MoreMenu), {
  // Until the drop-down is there, its button stands alone.
  fallback: (props) => props.children,
});
export const navDrawer = onDemand<NavDrawerProps>(() => import('./NavDrawer').then((module) => module.NavDrawer));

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

/** The primary tabs as a dark horizontal menu, the current one selected. */
function TabBar({ tabs, current, goTab }: { tabs: Tab[]; current: Tab; goTab: (tab: Tab) => void }) {
  const onKeyDown = (key: Tab) => (event: KeyboardEvent) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    goTab(key);
  };
  return (
    <ul role="menu" aria-orientation="horizontal" className="corvela-tab-bar">
      {tabs.map((key) => (
        <li
          key={key}
          role="menuitem"
          tabIndex={0}
          aria-current={key === current ? 'page' : undefined}
          className={key === current ? 'corvela-tab corvela-tab-selected' : 'corvela-tab'}
          onClick={() => goTab(key)}
          onKeyDown={onKeyDown(key)}
        >
          {TAB_LABELS[key]}
        </li>
      ))}
    </ul>
  );
}

/** The small switch between closed tickets shown and hidden; as wide as its longer label either way. */
function ClosedSwitch({ shown, onChange }: { shown: boolean; onChange: (shown: boolean) => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={shown}
      className={shown ? 'corvela-switch corvela-switch-on' : 'corvela-switch'}
      onClick={() => onChange(!shown)}
    >
      <span className="corvela-switch-labels">
        <span aria-hidden={!shown}>closed shown</span>
        <span aria-hidden={shown}>closed hidden</span>
      </span>
      <span className="corvela-switch-handle" />
    </button>
  );
}

export function Header(props: HeaderProps) {
  const { tab, prdsOn, tokenRejected, hasBlockers, goTab } = props;
  const wide = useWideScreen();
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [drawerUsed, setDrawerUsed] = useState(false);
  const [moreArmed, setMoreArmed] = useState(false);
  const [moreOpen, setMoreOpen] = useState(false);
  const moreStatus = tokenRejected ? 'error' : hasBlockers ? 'warning' : undefined;

  const title = (
    <h5 className="corvela-title">
      <InAppLink href="/" onOpen={() => goTab('tasks')}>
        corvela
      </InAppLink>
    </h5>
  );

  const boardControls = tab === 'tasks' && (
    <div className="corvela-board-controls">
      <ClosedSwitch shown={props.closedShown} onChange={props.onClosedShown} />
      <button type="button" className="corvela-new-ticket" onClick={props.onNewTicket}>
        New ticket
      </button>
    </div>
  );

  if (!wide) {
    return (
      <header className="corvela-header corvela-header-narrow">
        <button
          type="button"
          aria-label="menu"
          className="corvela-icon-button"
          onClick={() => {
            setDrawerUsed(true);
            setDrawerOpen(true);
          }}
        >
          <MenuOutlined />
        </button>
        {title}
        <div className="corvela-header-gap" />
        {boardControls}
        {drawerUsed && (
          <navDrawer.Component
            tab={tab}
            prdsOn={prdsOn}
            tokenRejected={tokenRejected}
            hasBlockers={hasBlockers}
            open={drawerOpen}
            onClose={() => setDrawerOpen(false)}
            goTab={goTab}
          />
        )}
      </header>
    );
  }

  // The pointer reaching the button (or a tap) loads the drop-down and opens it.
  const arm = () => {
    if (moreArmed) return;
    setMoreArmed(true);
    setMoreOpen(true);
  };
  const more = (
    <span className="corvela-more">
      <button
        type="button"
        aria-label="more"
        className="corvela-icon-button"
        style={SECONDARY_TABS.includes(tab) ? { background: 'rgba(255, 255, 255, 0.18)' } : undefined}
        onMouseEnter={arm}
        onClick={arm}
      >
        <MoreOutlined />
      </button>
      {moreStatus && <span className={`corvela-more-dot corvela-more-dot-${moreStatus}`} />}
    </span>
  );
  return (
    <header className="corvela-header corvela-header-wide">
      {title}
      <TabBar tabs={primaryTabs(prdsOn)} current={tab} goTab={goTab} />
      {boardControls}
      {moreArmed ? (
        <moreMenu.Component
          tab={tab}
          tokenRejected={tokenRejected}
          hasBlockers={hasBlockers}
          open={moreOpen}
          onOpenChange={setMoreOpen}
          goTab={goTab}
        >
          {more}
        </moreMenu.Component>
      ) : (
        more
      )}
    </header>
  );
}

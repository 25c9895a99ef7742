// Route changes and their history entries. Opening a drawer pushes an entry
// marked { drawer: true }; closing goes back over a marked entry so the back
// button and the close button agree, and replaces an unmarked one (a drawer
// opened from a link) so closing never leaves the board.
import { DEFAULT_ROUTE, formatRoute, type PrdTab, type Route, type Tab } from './routes';

export interface HistoryLike {
  readonly state: unknown;
  pushState(data: unknown, unused: string, url: string): void;
  replaceState(data: unknown, unused: string, url: string): void;
  back(): void;
}

export interface Navigation {
  goTab(tab: Tab): void;
  openTicket(id: number): void;
  openPrd(id: number): void;
  closeTicket(): void;
  closePrd(): void;
  goPrdTab(tab: PrdTab): void;
  openPrdTicket(id: number): void;
  closePrdTicket(): void;
}

const DRAWER = { drawer: true };

const isDrawerEntry = (state: unknown) =>
  typeof state === 'object' && state !== null && (state as { drawer?: unknown }).drawer === true;

export function createNavigation(
  history: HistoryLike,
  location: { readonly pathname: string },
  getRoute: () => Route,
  setRoute: (route: Route) => void,
): Navigation {
  const push = (route: Route, state: unknown) => {
    history.pushState(state, '', formatRoute(route));
    setRoute(route);
  };
  const close = (route: Route) => {
    if (isDrawerEntry(history.state)) history.back();
    else history.replaceState(null, '', formatRoute(route));
    setRoute(route);
  };
  const openPrdRoute = (): Route | null => {
    const route = getRoute();
    return route.tab === 'prds' && route.openId !== null ? route : null;
  };

  return {
    goTab(tab) {
      const path = `/${tab}`;
      if (location.pathname !== path) history.pushState(null, '', path);
      setRoute({ ...DEFAULT_ROUTE, tab });
    },
    openTicket(id) {
      push({ ...DEFAULT_ROUTE, tab: 'tasks', openId: id }, DRAWER);
    },
    openPrd(id) {
      push({ ...DEFAULT_ROUTE, tab: 'prds', openId: id, prdTab: 'doc' }, DRAWER);
    },
    closeTicket() {
      close({ ...DEFAULT_ROUTE, tab: 'tasks' });
    },
    closePrd() {
      close({ ...DEFAULT_ROUTE, tab: 'prds' });
    },
    goPrdTab(prdTab) {
      const prd = openPrdRoute();
      if (prd) push({ ...DEFAULT_ROUTE, tab: 'prds', openId: prd.openId, prdTab }, null);
    },
    openPrdTicket(id) {
      const prd = openPrdRoute();
      if (prd) push({ ...DEFAULT_ROUTE, tab: 'prds', openId: prd.openId, prdTab: 'tasks', prdTicketId: id }, DRAWER);
    },
    closePrdTicket() {
      const prd = openPrdRoute();
      if (prd) close({ ...DEFAULT_ROUTE, tab: 'prds', openId: prd.openId, prdTab: 'tasks' });
    },
  };
}

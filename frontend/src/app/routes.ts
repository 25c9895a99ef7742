// The path grammar: every screen, open ticket and open PRD has one canonical path.

export const TABS = ['tasks', 'prds', 'voice', 'stats', 'settings', 'pair', 'setup'] as const;
export type Tab = (typeof TABS)[number];
export type PrdTab = 'doc' | 'tasks';

export interface Route {
  tab: Tab;
  openId: number | null;
  unknownId: boolean;
  prdTab: PrdTab | null;
  prdTicketId: number | null;
}

export const DEFAULT_ROUTE: Route = { tab: 'tasks', openId: null, unknownId: false, prdTab: null, prdTicketId: null };

const isTab = (piece: string | undefined): piece is Tab => (TABS as readonly string[]).includes(piece ?? '');
// Beyond 2^53 a number no longer names one item, and its canonical path would read "1e+22".
const isNumber = (piece: string) => /^[0-9]+$/.test(piece) && Number.isSafeInteger(Number(piece));

export function parseRoute(path: string): Route {
  const [first, second, third, fourth] = path.split('/').filter((piece) => piece !== '');
  if (!isTab(first)) return { ...DEFAULT_ROUTE };
  const route: Route = { ...DEFAULT_ROUTE, tab: first };
  if ((first !== 'tasks' && first !== 'prds') || second === undefined) return route;
  if (!isNumber(second)) return { ...route, unknownId: true };
  route.openId = Number(second);
  if (first === 'prds') {
    route.prdTab = third === 'tasks' ? 'tasks' : 'doc';
    if (route.prdTab === 'tasks' && fourth !== undefined) {
      if (isNumber(fourth)) route.prdTicketId = Number(fourth);
      else route.unknownId = true;
    }
  }
  return route;
}

export function formatRoute(route: Route): string {
  if (route.openId === null) return `/${route.tab}`;
  if (route.tab !== 'prds') return `/${route.tab}/${route.openId}`;
  const prdTab = route.prdTab ?? 'doc';
  const ticket = prdTab === 'tasks' && route.prdTicketId !== null ? `/${route.prdTicketId}` : '';
  return `/prds/${route.openId}/${prdTab}${ticket}`;
}

/** The toast for a path that names an item by something other than a number. */
export function unknownIdMessage(route: Route): string {
  return `${route.tab === 'prds' && route.openId === null ? 'PRD' : 'ticket'} not found`;
}

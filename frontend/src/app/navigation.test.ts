import { describe, expect, it } from 'vitest';
import { createNavigation, type HistoryLike } from './navigation';
import { DEFAULT_ROUTE, parseRoute, type Route } from './routes';

/** A history with real back semantics and a route that follows popstate, as the root view does. */
function harness(startPath: string, startState: unknown = null) {
  const entries: { path: string; state: unknown }[] = [{ path: startPath, state: startState }];
  let index = 0;
  let route: Route = parseRoute(startPath);
  const history: HistoryLike = {
    get state() {
      return entries[index].state;
    },
    pushState(state, _unused, url) {
      entries.splice(index + 1, entries.length, { path: url, state });
      index += 1;
    },
    replaceState(state, _unused, url) {
      entries[index] = { path: url, state };
    },
    back() {
      if (index === 0) return;
      index -= 1;
      route = parseRoute(entries[index].path);
    },
  };
  const location = {
    get pathname() {
      return entries[index].path;
    },
  };
  const nav = createNavigation(history, location, () => route, (next) => (route = next));
  return {
    nav,
    get route() {
      return route;
    },
    get paths() {
      return entries.slice(0, index + 1).map((entry) => entry.path);
    },
    get forward() {
      return entries.length - index - 1;
    },
    back: () => history.back(),
  };
}

describe('navigation', () => {
  it('closes a ticket opened on the board by going back', () => {
    const h = harness('/tasks');
    h.nav.openTicket(12);
    expect(h.paths).toEqual(['/tasks', '/tasks/12']);
    expect(h.route).toEqual({ ...DEFAULT_ROUTE, openId: 12 });
    h.nav.closeTicket();
    expect(h.paths).toEqual(['/tasks']);
    expect(h.route).toEqual(DEFAULT_ROUTE);
  });

  it('closes a ticket opened from a link by replacing the path, staying on the board', () => {
    const h = harness('/tasks/12');
    h.nav.closeTicket();
    expect(h.paths).toEqual(['/tasks']);
    expect(h.route).toEqual(DEFAULT_ROUTE);
  });

  it('pushes a tab only when the path differs', () => {
    const h = harness('/tasks');
    h.nav.goTab('tasks');
    expect(h.paths).toEqual(['/tasks']);
    h.nav.goTab('stats');
    expect(h.paths).toEqual(['/tasks', '/stats']);
    expect(h.route).toEqual({ ...DEFAULT_ROUTE, tab: 'stats' });
  });

  it('replaces the path when a prd is closed after a tab switch', () => {
    const h = harness('/prds');
    h.nav.openPrd(3);
    h.nav.goPrdTab('tasks');
    expect(h.paths).toEqual(['/prds', '/prds/3/doc', '/prds/3/tasks']);
    h.nav.closePrd();
    expect(h.paths).toEqual(['/prds', '/prds/3/doc', '/prds']);
    expect(h.route).toEqual({ ...DEFAULT_ROUTE, tab: 'prds' });
  });

  it('opens and closes a ticket inside an open prd', () => {
    const h = harness('/prds/3/doc', { drawer: true });
    h.nav.openPrdTicket(9);
    expect(h.route).toEqual({ ...DEFAULT_ROUTE, tab: 'prds', openId: 3, prdTab: 'tasks', prdTicketId: 9 });
    h.nav.closePrdTicket();
    expect(h.paths).toEqual(['/prds/3/doc']);
    expect(h.route).toEqual({ ...DEFAULT_ROUTE, tab: 'prds', openId: 3, prdTab: 'tasks' });

    const linked = harness('/prds/3/tasks/9');
    linked.nav.closePrdTicket();
    expect(linked.paths).toEqual(['/prds/3/tasks']);
  });

  it('ignores prd operations while no prd is open', () => {
    const h = harness('/prds');
    h.nav.goPrdTab('tasks');
    h.nav.openPrdTicket(9);
    h.nav.closePrdTicket();
    expect(h.paths).toEqual(['/prds']);
    expect(h.route).toEqual({ ...DEFAULT_ROUTE, tab: 'prds' });
  });
});

import { describe, expect, it } from 'vitest';
import { DEFAULT_ROUTE, formatRoute, parseRoute, type Route } from './routes';

const route = (fields: Partial<Route>): Route => ({ ...DEFAULT_ROUTE, ...fields });

describe('path grammar', () => {
  it.each<[string, Route, string]>([
    ['/', route({}), '/tasks'],
    ['', route({}), '/tasks'],
    ['/nowhere', route({}), '/tasks'],
    ['/nowhere/3', route({}), '/tasks'],
    ['/tasks', route({}), '/tasks'],
    ['//tasks///12//', route({ openId: 12 }), '/tasks/12'],
    ['/tasks/12/extra', route({ openId: 12 }), '/tasks/12'],
    ['/tasks/abc', route({ unknownId: true }), '/tasks'],
    ['/tasks/-1', route({ unknownId: true }), '/tasks'],
    ['/tasks/1.5', route({ unknownId: true }), '/tasks'],
    ['/tasks/99999999999999999999999', route({ unknownId: true }), '/tasks'],
    ['/prds/3/tasks/9007199254740993', route({ tab: 'prds', openId: 3, prdTab: 'tasks', unknownId: true }), '/prds/3/tasks'],
    ['/prds', route({ tab: 'prds' }), '/prds'],
    ['/prds/abc', route({ tab: 'prds', unknownId: true }), '/prds'],
    ['/prds/3', route({ tab: 'prds', openId: 3, prdTab: 'doc' }), '/prds/3/doc'],
    ['/prds/3/doc', route({ tab: 'prds', openId: 3, prdTab: 'doc' }), '/prds/3/doc'],
    ['/prds/3/anything', route({ tab: 'prds', openId: 3, prdTab: 'doc' }), '/prds/3/doc'],
    ['/prds/3/doc/9', route({ tab: 'prds', openId: 3, prdTab: 'doc' }), '/prds/3/doc'],
    ['/prds/3/tasks', route({ tab: 'prds', openId: 3, prdTab: 'tasks' }), '/prds/3/tasks'],
    ['/prds/3/tasks/9', route({ tab: 'prds', openId: 3, prdTab: 'tasks', prdTicketId: 9 }), '/prds/3/tasks/9'],
    ['/prds/3/tasks/x', route({ tab: 'prds', openId: 3, prdTab: 'tasks', unknownId: true }), '/prds/3/tasks'],
    ['/voice/9', route({ tab: 'voice' }), '/voice'],
    ['/stats', route({ tab: 'stats' }), '/stats'],
    ['/settings/', route({ tab: 'settings' }), '/settings'],
    ['/pair', route({ tab: 'pair' }), '/pair'],
    ['/setup/abc', route({ tab: 'setup' }), '/setup'],
  ])('%j parses and formats canonically', (path, expected, canonical) => {
    expect(parseRoute(path)).toEqual(expected);
    expect(formatRoute(parseRoute(path))).toBe(canonical);
  });

  it('formats an open prd without a tab as its document', () => {
    expect(formatRoute(route({ tab: 'prds', openId: 7 }))).toBe('/prds/7/doc');
    expect(formatRoute(route({ tab: 'prds', openId: 7, prdTab: 'doc', prdTicketId: 4 }))).toBe('/prds/7/doc');
  });
});

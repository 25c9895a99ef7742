// @vitest-environment node
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { DEFAULT_ROUTE, formatRoute, parseRoute, TABS, type Route } from './routes';
import { holds, PROPERTY_TIMEOUT } from '../shared/testing/property';

const piece = fc.oneof(
  fc.constantFrom(...TABS, 'doc', 'tasks', '', '0', '007', '-1', '1e3', '9007199254740993', '99999999999999999999999', '%31', ' 1'),
  fc.stringMatching(/^[0-9]{1,25}$/),
  fc.string({ maxLength: 12, unit: 'binary' }),
);
const path = fc.array(piece, { maxLength: 6 }).map((pieces) => '/' + pieces.join('/'));

/** Every route the board can be on, as the app builds them. */
const route: fc.Arbitrary<Route> = fc
  .record({
    tab: fc.constantFrom(...TABS),
    openId: fc.option(fc.nat({ max: Number.MAX_SAFE_INTEGER }), { nil: null }),
    prdTab: fc.constantFrom<'doc' | 'tasks'>('doc', 'tasks'),
    prdTicketId: fc.option(fc.nat({ max: Number.MAX_SAFE_INTEGER }), { nil: null }),
  })
  .map(({ tab, openId, prdTab, prdTicketId }): Route => {
    if (openId === null || (tab !== 'tasks' && tab !== 'prds')) return { ...DEFAULT_ROUTE, tab };
    if (tab === 'tasks') return { ...DEFAULT_ROUTE, tab, openId };
    return { ...DEFAULT_ROUTE, tab, openId, prdTab, prdTicketId: prdTab === 'tasks' ? prdTicketId : null };
  });

describe('route parsing', () => {
  it(
    'takes any path to a route whose canonical path reads back as the same route',
    () => {
      holds(
        'routes-any-path',
        fc.property(path, (p) => {
          const parsed = parseRoute(p);
          expect(TABS).toContain(parsed.tab);
          for (const id of [parsed.openId, parsed.prdTicketId]) {
            if (id !== null) expect(Number.isSafeInteger(id) && id >= 0).toBe(true);
          }
          expect(parseRoute(formatRoute(parsed))).toEqual({ ...parsed, unknownId: false });
        }),
        500,
      );
    },
    PROPERTY_TIMEOUT,
  );

  it(
    'reads every route back from its own path',
    () => {
      holds(
        'routes-round-trip',
        fc.property(route, (r) => {
          expect(parseRoute(formatRoute(r))).toEqual(r);
        }),
        300,
      );
    },
    PROPERTY_TIMEOUT,
  );
});

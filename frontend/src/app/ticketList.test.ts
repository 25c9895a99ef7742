import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { TaggedTickets, TicketSummary } from '../api/client';
import { ticketSummary } from '../shared/testing/tickets';
import { manualTimers } from '../shared/testing/timers';
import { mergeTickets } from './ticketList';
import { useTicketList } from './useTicketList';

// Nested values (params, blocked_by) that a merge must compare by content.
const ticket = (id: number, status = 'backlog') =>
  ticketSummary({ id, title: `t${id}`, status, params: { model: 'm', effort: 'high' }, blocked_by: [2, 3] });

describe('mergeTickets', () => {
  it('keeps the previous list when nothing changed', () => {
    const previous = [ticket(1), ticket(2)];
    expect(mergeTickets(previous, [ticket(1), ticket(2)])).toBe(previous);
  });

  it('keeps unchanged tickets and takes changed, nested and reordered ones', () => {
    const previous = [ticket(1), ticket(2), ticket(3)];
    const moved = ticket(2, 'ready');
    const reparam = { ...ticket(3), params: { model: 'other', effort: 'high' } };
    const merged = mergeTickets(previous, [moved, ticket(1), reparam]);
    expect(merged[0]).toBe(moved);
    expect(merged[1]).toBe(previous[0]);
    expect(merged[2]).toBe(reparam);
    const fewer = mergeTickets(previous, [ticket(1), ticket(2)]);
    expect(fewer).not.toBe(previous);
    expect(fewer[1]).toBe(previous[1]);
    const unblocked = { ...ticket(1), blocked_by: [2] };
    expect(mergeTickets(previous, [unblocked, ticket(2), ticket(3)])[0]).toBe(unblocked);
  });

  it.each<[string, Record<string, unknown>]>([
    ['a field more', { extra: 'x' }],
    ['a nested field renamed', { params: { model: 'm', level: 'high' } }],
    ['a nested field more', { params: { model: 'm', effort: 'high', extra: null } }],
    ['an object for an array', { blocked_by: { 0: 2, 1: 3 } }],
    ['null for an object', { params: null }],
  ])('takes a ticket changed by %s', (_case, change) => {
    const previous = [ticket(1)];
    const changed = { ...previous[0], ...change } as TicketSummary;
    expect(mergeTickets(previous, [changed])[0]).toBe(changed);
  });
});

/** Fetches answered by the test with a tagged list, a 304 (null) or a failure; each records the tag it asked with. */
function deferredFetches() {
  const pending: {
    asked: string | null;
    resolve(list: TicketSummary[] | null, etag?: string): void;
    reject(error: unknown): void;
  }[] = [];
  const fetchList = (asked: string | null) =>
    new Promise<TaggedTickets | null>((resolve, reject) => {
      pending.push({
        asked,
        resolve: (list, etag = `"${JSON.stringify(list)}"`) => resolve(list === null ? null : { tickets: list, etag }),
        reject,
      });
    });
  return { fetchList, pending };
}

describe('useTicketList', () => {
  it('fetches at once and on every tick, keeping the very same list on a failure or an unchanged answer', async () => {
    const { timers, tick, running } = manualTimers();
    const { fetchList, pending } = deferredFetches();
    const { result, unmount } = renderHook(() => useTicketList(() => false, { timers, fetchList }));
    expect(pending).toHaveLength(1);
    await act(async () => pending[0].resolve([ticket(1)], '"a"'));
    expect(result.current.tickets.map((t) => t.id)).toEqual([1]);
    const shown = result.current.tickets;
    act(() => tick());
    await act(async () => pending[1].reject(new TypeError('Failed to fetch')));
    act(() => tick());
    await act(async () => pending[2].reject(new SyntaxError('Unexpected token')));
    act(() => tick());
    await act(async () => pending[3].resolve(null));
    act(() => tick());
    await act(async () => pending[4].resolve([ticket(1)], '"b"'));
    expect(result.current.tickets).toBe(shown);
    expect(pending.map((fetch) => fetch.asked)).toEqual([null, '"a"', '"a"', '"a"', '"a"']);
    unmount();
    expect(running()).toBe(0);
  });

  it('asks with the tag of the list shown, which only a shown answer changes', async () => {
    const { timers, tick } = manualTimers();
    const { fetchList, pending } = deferredFetches();
    let dragging = false;
    const { result } = renderHook(() => useTicketList(() => dragging, { timers, fetchList }));
    await act(async () => pending[0].resolve([ticket(1)], '"a"'));
    act(() => tick());
    act(() => tick());
    // The newer answer is shown first; the older one, and the tag it brings, are dropped.
    await act(async () => pending[2].resolve([ticket(1, 'ready')], '"c"'));
    await act(async () => pending[1].resolve([ticket(1, 'done')], '"b"'));
    act(() => tick());
    dragging = true;
    await act(async () => pending[3].resolve([ticket(1, 'cancelled')], '"d"'));
    dragging = false;
    act(() => tick());
    expect(result.current.tickets[0].status).toBe('ready');
    expect(pending.map((fetch) => fetch.asked)).toEqual([null, '"a"', '"a"', '"c"', '"c"']);
  });

  it('takes a 304 as news only about the list it was asked about', async () => {
    const { timers, tick } = manualTimers();
    const { fetchList, pending } = deferredFetches();
    const { result } = renderHook(() => useTicketList(() => false, { timers, fetchList }));
    await act(async () => pending[0].resolve([ticket(1)], '"a"'));
    act(() => tick());
    act(() => tick());
    act(() => tick());
    // Three polls asked about "a". The first brings "b"; the third's 304 is about
    // "a", no longer shown, so the second poll's newer "c" still counts.
    await act(async () => pending[1].resolve([ticket(1, 'ready')], '"b"'));
    await act(async () => pending[3].resolve(null));
    await act(async () => pending[2].resolve([ticket(1, 'done')], '"c"'));
    expect(result.current.tickets[0].status).toBe('done');
    // A 304 about the list shown is as new as its poll: an older full answer arriving later is dropped.
    act(() => tick());
    act(() => tick());
    expect(pending.slice(4).map((fetch) => fetch.asked)).toEqual(['"c"', '"c"']);
    await act(async () => pending[5].resolve(null));
    await act(async () => pending[4].resolve([ticket(1, 'backlog')], '"old"'));
    expect(result.current.tickets[0].status).toBe('done');
  });

  it('drops an answer older than the one shown', async () => {
    const { timers, tick } = manualTimers();
    const { fetchList, pending } = deferredFetches();
    const { result } = renderHook(() => useTicketList(() => false, { timers, fetchList }));
    act(() => tick());
    await act(async () => pending[1].resolve([ticket(1, 'ready')]));
    await act(async () => pending[0].resolve([ticket(1, 'backlog')]));
    expect(result.current.tickets[0].status).toBe('ready');
  });

  it('skips refreshes while dragging and drops answers that arrive during a drag', async () => {
    const { timers, tick } = manualTimers();
    const { fetchList, pending } = deferredFetches();
    let dragging = false;
    const { result } = renderHook(() => useTicketList(() => dragging, { timers, fetchList }));
    dragging = true;
    await act(async () => pending[0].resolve([ticket(1)]));
    expect(result.current.tickets).toEqual([]);
    act(() => tick());
    expect(pending).toHaveLength(1);
    dragging = false;
    act(() => result.current.refresh());
    await act(async () => pending[1].resolve([ticket(2)]));
    expect(result.current.tickets.map((t) => t.id)).toEqual([2]);
  });
});

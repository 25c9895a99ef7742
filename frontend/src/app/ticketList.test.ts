import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { TicketSummary } from '../api/client';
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
});

/** Fetches answered by the test, with a list or a failure. */
function deferredFetches() {
  const pending: { resolve(list: TicketSummary[] | string): void; reject(error: unknown): void }[] = [];
  const fetchText = () =>
    new Promise<string>((resolve, reject) => {
      pending.push({ resolve: (list) => resolve(typeof list === 'string' ? list : JSON.stringify(list)), reject });
    });
  return { fetchText, pending };
}

describe('useTicketList', () => {
  it('fetches at once and on every tick, keeping the very same list on a failure or an unchanged answer', async () => {
    const { timers, tick, running } = manualTimers();
    const { fetchText, pending } = deferredFetches();
    const { result, unmount } = renderHook(() => useTicketList(() => false, { timers, fetchText }));
    expect(pending).toHaveLength(1);
    await act(async () => pending[0].resolve([ticket(1)]));
    expect(result.current.tickets.map((t) => t.id)).toEqual([1]);
    const shown = result.current.tickets;
    act(() => tick());
    await act(async () => pending[1].reject(new TypeError('Failed to fetch')));
    act(() => tick());
    await act(async () => pending[2].resolve('not json'));
    act(() => tick());
    await act(async () => pending[3].resolve([ticket(1)]));
    expect(result.current.tickets).toBe(shown);
    unmount();
    expect(running()).toBe(0);
  });

  it('skips refreshes while dragging and drops answers that arrive during a drag', async () => {
    const { timers, tick } = manualTimers();
    const { fetchText, pending } = deferredFetches();
    let dragging = false;
    const { result } = renderHook(() => useTicketList(() => dragging, { timers, fetchText }));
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

  it('drops an answer older than the one shown', async () => {
    const { timers, tick } = manualTimers();
    const { fetchText, pending } = deferredFetches();
    const { result } = renderHook(() => useTicketList(() => false, { timers, fetchText }));
    act(() => tick());
    await act(async () => pending[1].resolve([ticket(1, 'ready')]));
    await act(async () => pending[0].resolve([ticket(1, 'backlog')]));
    expect(result.current.tickets[0].status).toBe('ready');
  });
});

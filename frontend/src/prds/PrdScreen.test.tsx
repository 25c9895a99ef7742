import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Prd } from '../api/client';
import { isolateScreenTests, renderInApp, settle, toasts } from '../shared/testing/render';
import { ticketSummary } from '../shared/testing/tickets';
import { advance } from '../shared/testing/timers';

const api = vi.hoisted(() => ({ listPrds: vi.fn(), getPrd: vi.fn(), patchPrd: vi.fn() }));
vi.mock('../api/client', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../api/client')>()),
  ...api,
}));
vi.mock('../markdown/mermaidLoader', () => ({ loadMermaid: () => Promise.reject(new Error('not in tests')) }));

import { ApiError } from '../api/client';
import { PrdScreen, type PrdScreenProps } from './PrdScreen';

const prd = (id: number, overrides: Partial<Prd> = {}): Prd => ({
  id,
  title: `Plan ${id}`,
  status: 'draft',
  repo_path: '/src/app',
  body: '',
  body_missing: false,
  can_process: true,
  chain_error: null,
  ...overrides,
});

const ticket = (id: number, prdId: number | null) => ticketSummary({ id, title: `Ticket ${id}`, prd_id: prdId });

function show(props: Partial<PrdScreenProps> = {}) {
  const all: PrdScreenProps = {
    openId: null,
    prdTab: 'doc',
    tickets: [ticket(9, 1), ticket(4, 1), ticket(5, 2)],
    openPrd: vi.fn(),
    closePrd: vi.fn(),
    goPrdTab: vi.fn(),
    openPrdTicket: vi.fn(),
    onChanged: vi.fn(),
    ...props,
  };
  const view = renderInApp(<PrdScreen {...all} />);
  return { ...view, props: all };
}

const poll = () => advance(3000);

isolateScreenTests(api);

describe('PrdScreen list', () => {
  it('lists PRDs with their ticket counts and opens one on click', async () => {
    api.listPrds.mockResolvedValue([prd(1), prd(2, { status: 'running' }), prd(3)]);
    const { props } = show();
    await settle();
    const cards = [...document.querySelectorAll('.corvela-prd-card')].map((c) => c.textContent);
    expect(cards).toEqual(['#1 Plan 1draft2 tickets', '#2 Plan 2running1 ticket', '#3 Plan 3draft0 tickets']);
    fireEvent.click(screen.getByText('#2 Plan 2'));
    expect(props.openPrd).toHaveBeenCalledWith(2);
  });

  it('reports a failed first load and shows the empty list; later failures keep the list', async () => {
    api.listPrds.mockRejectedValueOnce(new ApiError(500, '{"detail":"prds unavailable"}'));
    show();
    await settle();
    expect(toasts()).toEqual(['prds unavailable']);
    expect(document.body.textContent).toContain('No PRDs yet. Record one from a conversation with the create_prd tool, then attach its tickets with prd_id.');
    cleanup();

    api.listPrds.mockResolvedValueOnce([prd(1)]).mockRejectedValue(new ApiError(500, 'down'));
    show();
    await settle();
    await poll();
    expect(api.listPrds).toHaveBeenCalledTimes(3);
    expect(screen.getByText('#1 Plan 1')).toBeTruthy();
    expect(toasts()).toEqual([]);
  });
});

describe('PrdScreen open PRD', () => {
  it('raises "PRD not found" and goes back to the list for an id the list lacks', async () => {
    api.listPrds.mockResolvedValue([prd(1)]);
    const { props } = show({ openId: 42 });
    await settle();
    expect(toasts()).toEqual(['PRD not found']);
    expect(props.closePrd).toHaveBeenCalledTimes(1);
    expect(api.getPrd).not.toHaveBeenCalled();
  });

  it('shows the document from the detail, or the list element when the detail fails', async () => {
    api.listPrds.mockResolvedValue([prd(1, { body: 'from the list' })]);
    api.getPrd.mockResolvedValueOnce(prd(1, { body: '# Goal\n\nfrom the detail' })).mockRejectedValue(new ApiError(500, 'x'));
    show({ openId: 1 });
    await settle();
    expect(document.querySelector('.md.md-doc h1')!.textContent).toBe('Goal');
    await poll();
    expect(document.querySelector('.md.md-doc')!.textContent).toBe('from the list');
  });

  it.each([
    [{ body_missing: true }, 'The document file for this PRD is missing — the server could not read it.'],
    [{ body: '  \n' }, 'This PRD has no body.'],
  ])('explains a document it cannot show (%o)', async (overrides, text) => {
    api.listPrds.mockResolvedValue([prd(1)]);
    api.getPrd.mockResolvedValue(prd(1, overrides));
    show({ openId: 1 });
    await settle();
    screen.getByText(text);
  });

  it('offers Process for draft and paused only, disabled with the reason when it cannot run', async () => {
    api.listPrds.mockResolvedValue([prd(1), prd(2, { status: 'running' }), prd(3, { status: 'paused', can_process: false, chain_error: 'ticket #4 is blocked' })]);
    api.getPrd.mockImplementation(async (id: number) => (await api.listPrds()).find((p: Prd) => p.id === id));
    const first = show({ openId: 1 });
    await settle();
    expect(screen.getByText('Process').closest('button')!.disabled).toBe(false);
    first.unmount();
    const second = show({ openId: 2 });
    await settle();
    expect(screen.queryByText('Process')).toBeNull();
    second.unmount();
    show({ openId: 3 });
    await settle();
    const button = screen.getByText('Process').closest('button')!;
    expect(button.disabled).toBe(true);
    fireEvent.mouseEnter(button.closest('.corvela-disabled-tip')!);
    await act(() => new Promise((r) => setTimeout(r, 300)));
    expect(document.querySelector('.ant-tooltip-inner')?.textContent).toBe('ticket #4 is blocked');
  });

  it('processes a PRD, shows a rejection, and reloads the list with failures reported either way', async () => {
    api.listPrds.mockResolvedValue([prd(1)]);
    api.getPrd.mockResolvedValue(prd(1));
    api.patchPrd.mockRejectedValue(new ApiError(409, '{"detail":"already running"}'));
    show({ openId: 1 });
    await settle();
    const loads = api.listPrds.mock.calls.length;
    fireEvent.click(screen.getByText('Process'));
    await settle();
    expect(api.patchPrd).toHaveBeenCalledWith(1, { status: 'running' });
    expect(toasts()).toEqual(['already running']);
    expect(api.listPrds.mock.calls.length).toBe(loads + 1);
  });

  it('lists its tickets by id without dragging and follows the route for the tab', async () => {
    api.listPrds.mockResolvedValue([prd(1)]);
    api.getPrd.mockResolvedValue(prd(1));
    const { props } = show({ openId: 1, prdTab: 'tasks' });
    await settle();
    const active = document.querySelector('.ant-tabs-tab-active')!.textContent;
    expect(active).toBe('Tickets (2)');
    const pane = document.querySelector('.ant-tabs-tabpane-active')!;
    expect(pane.textContent!.indexOf('Ticket 4')).toBeLessThan(pane.textContent!.indexOf('Ticket 9'));
    fireEvent.click(screen.getByText('#9 Ticket 9'));
    expect(props.openPrdTicket).toHaveBeenCalledWith(9);
    fireEvent.click(screen.getByRole('tab', { name: 'Document' }));
    expect(props.goPrdTab).toHaveBeenCalledWith('doc');
  });
});

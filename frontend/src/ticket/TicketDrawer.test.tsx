import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Agent, TicketDetail } from '../api/client';
import { isolateScreenTests, renderInApp, settle, toasts } from '../shared/testing/render';
import { run, ticketDetail, ticketSummary } from '../shared/testing/tickets';
import { advance } from '../shared/testing/timers';

const api = vi.hoisted(() => ({
  getTicket: vi.fn(),
  patchTicket: vi.fn(),
  setDependencies: vi.fn(),
  addComment: vi.fn(),
  deleteTicket: vi.fn(),
  runLog: vi.fn(),
}));
vi.mock('../api/client', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../api/client')>()),
  ...api,
}));
vi.mock('../markdown/mermaidLoader', () => ({ loadMermaid: () => Promise.reject(new Error('not in tests')) }));

import { ApiError } from '../api/client';
import { TicketDrawer } from './TicketDrawer';

const agents: Agent[] = [
  { name: 'claude', label: 'Claude', models: ['opus', 'sonnet'], efforts: ['low', 'high'], default_model: 'opus', default_effort: 'high' },
  { name: 'plain', label: 'Plain', models: ['m1'], efforts: [], default_model: 'm1', default_effort: '' },
];

const summary = (id: number, title: string) =>
  ticketSummary({ id, title, repo_path: '/src/app', agent: 'claude', params: { model: 'opus', effort: 'high' } });

const detail = (overrides: Partial<TicketDetail> = {}) =>
  ticketDetail({
    ...summary(7, 'Fix the login'),
    instructions: 'Do **it**',
    depends_on: [{ id: 3, title: 'Schema' }],
    branch: 'corvela/7-fix-login',
    worktree_path: '/tmp/wt/7',
    ...overrides,
  });

const tickets = [summary(3, 'Schema'), summary(5, 'Docs'), summary(7, 'Fix the login')];

function open(ticketId: number | null, props: { onClose?: () => void; onChanged?: () => void } = {}) {
  const onClose = props.onClose ?? vi.fn();
  const onChanged = props.onChanged ?? vi.fn();
  const view = renderInApp(
    <TicketDrawer ticketId={ticketId} tickets={tickets} agents={agents} onClose={onClose} onChanged={onChanged} />,
  );
  return { ...view, onClose, onChanged };
}

const poll = () => advance(3000);
const tab = (name: RegExp) => fireEvent.click(screen.getByRole('tab', { name }));
const button = (text: string) => screen.getByText(text, { selector: 'button span' }).closest('button')!;
const noButton = (text: string) => screen.queryByText(text, { selector: 'button span' }) === null;

function chooseOption(field: HTMLElement, label: string) {
  fireEvent.mouseDown(field.querySelector('.ant-select-selector')!);
  const option = [...document.querySelectorAll<HTMLElement>('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option')].find(
    (o) => o.textContent === label,
  );
  if (!option) throw new Error(`no option ${label}`);
  fireEvent.click(option);
}

const formItem = (label: string) => screen.getByText(label, { selector: 'label' }).closest<HTMLElement>('.ant-form-item')!;

isolateScreenTests(api);
beforeEach(() => {
  api.runLog.mockResolvedValue({ text: '', archived: false });
});

describe('TicketDrawer loading', () => {
  it('shows nothing and fetches nothing without a ticket', async () => {
    open(null);
    await settle();
    await poll();
    expect(api.getTicket).not.toHaveBeenCalled();
    expect(document.querySelector('.ant-drawer-open')).toBeNull();
  });

  it('titles the drawer with the id while loading and with the title once loaded, and polls every 3 s', async () => {
    let answer!: (t: TicketDetail) => void;
    api.getTicket.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    open(7);
    await settle();
    expect(document.querySelector('.ant-drawer-title')!.textContent).toBe('#7');
    await act(async () => answer(detail({ status: 'in_review' })));
    expect(document.querySelector('.ant-drawer-title')!.textContent).toBe('#7 Fix the login');
    expect(document.querySelector('.ant-drawer-extra .ant-tag-processing')!.textContent).toBe('in_review');
    api.getTicket.mockResolvedValue(detail());
    await poll();
    await poll();
    expect(api.getTicket).toHaveBeenCalledTimes(3);
  });

  it('closes on a 404 with the service detail and never asks for that ticket again', async () => {
    api.getTicket.mockRejectedValue(new ApiError(404, '{"detail":"ticket 99 not found"}'));
    const { onClose, rerender } = open(99);
    await settle();
    expect(toasts()).toContain('ticket 99 not found');
    expect(onClose).toHaveBeenCalledTimes(1);
    await poll();
    const again = (id: number | null) =>
      rerender(<TicketDrawer ticketId={id} tickets={tickets} agents={agents} onClose={onClose} onChanged={vi.fn()} />);
    again(null);
    await settle();
    again(99);
    await poll();
    expect(api.getTicket).toHaveBeenCalledTimes(1);
  });

  it('keeps the shown ticket when a poll fails for another reason', async () => {
    api.getTicket.mockResolvedValueOnce(detail()).mockRejectedValue(new ApiError(500, 'boom'));
    const { onClose } = open(7);
    await settle();
    await poll();
    expect(document.querySelector('.ant-drawer-title')!.textContent).toBe('#7 Fix the login');
    expect(onClose).not.toHaveBeenCalled();
    expect(toasts()).toEqual([]);
  });
});

describe('TicketDrawer field saves', () => {
  it('drops a poll answer that left before a save finished', async () => {
    api.getTicket.mockResolvedValueOnce(detail());
    let stale!: (t: TicketDetail) => void;
    api.getTicket.mockReturnValueOnce(new Promise((resolve) => (stale = resolve)));
    api.patchTicket.mockResolvedValue(detail({ priority: 1 }));
    const { onChanged } = open(7);
    await settle();
    await poll(); // a load is now in flight with the old priority
    chooseOption(formItem('Priority'), 'high');
    await settle();
    expect(api.patchTicket).toHaveBeenCalledWith(7, { priority: 1 });
    await act(async () => stale(detail({ priority: 2 })));
    expect(formItem('Priority').querySelector('.ant-select-selection-item')!.textContent).toBe('high');
    expect(toasts()).toEqual(['saved']);
    expect(onChanged).toHaveBeenCalledTimes(1);
  });

  it('saves a text field on blur only when it changed, with one "saved" toast for quick saves', async () => {
    api.getTicket.mockResolvedValue(detail());
    api.patchTicket.mockImplementation(async (_id: number, patch: Partial<TicketDetail>) => detail(patch));
    open(7);
    await settle();
    const title = within(formItem('Title')).getByRole('textbox');
    fireEvent.blur(title);
    expect(api.patchTicket).not.toHaveBeenCalled();
    fireEvent.change(title, { target: { value: 'Fix the login flow' } });
    fireEvent.blur(title);
    const repo = within(formItem('Repo path')).getByRole('textbox');
    fireEvent.change(repo, { target: { value: '/src/other' } });
    fireEvent.blur(repo);
    await settle();
    expect(api.patchTicket.mock.calls).toEqual([
      [7, { title: 'Fix the login flow' }],
      [7, { repo_path: '/src/other' }],
    ]);
    expect(toasts()).toEqual(['saved']);
  });

  it('shows the service detail when a save fails', async () => {
    api.getTicket.mockResolvedValue(detail());
    api.patchTicket.mockRejectedValue(new ApiError(422, '{"detail":"title must not be empty"}'));
    open(7);
    await settle();
    const title = within(formItem('Title')).getByRole('textbox');
    fireEvent.change(title, { target: { value: '' } });
    fireEvent.blur(title);
    await settle();
    expect(toasts()).toEqual(['title must not be empty']);
  });

  it('offers a model the agent dropped first, and effort only for an agent with efforts', async () => {
    api.getTicket.mockResolvedValue(detail({ params: { model: 'legacy-1', effort: 'high' } }));
    api.patchTicket.mockImplementation(async () => detail({ params: { model: 'sonnet', effort: 'high' } }));
    open(7);
    await settle();
    fireEvent.mouseDown(formItem('Model').querySelector('.ant-select-selector')!);
    const options = [...document.querySelectorAll('.ant-select-item-option')].map((o) => o.textContent);
    expect(options).toEqual(['legacy-1', 'opus', 'sonnet']);
    chooseOption(formItem('Model'), 'sonnet');
    await settle();
    expect(api.patchTicket).toHaveBeenLastCalledWith(7, { params: { model: 'sonnet', effort: 'high' } });
    expect(screen.queryByText('Effort', { selector: 'label' })).not.toBeNull();
    cleanup();

    api.getTicket.mockResolvedValue(detail({ agent: 'plain', params: { model: 'm1' } }));
    open(7);
    await settle();
    expect(screen.queryByText('Effort', { selector: 'label' })).toBeNull();
    chooseOption(formItem('Agent'), 'Claude');
    await settle();
    expect(api.patchTicket).toHaveBeenLastCalledWith(7, { agent: 'claude' });
  });
});

describe('TicketDrawer dependencies', () => {
  it('keeps an unsaved selection through polls and sends exactly the selection', async () => {
    api.getTicket.mockResolvedValue(detail());
    api.setDependencies.mockResolvedValue({});
    const { onChanged } = open(7);
    await settle();
    const field = formItem('Depends on');
    chooseOption(field, '#5 — Docs');
    await poll();
    await poll();
    const chosen = [...field.querySelectorAll('.ant-select-selection-item-content')].map((n) => n.textContent);
    expect(chosen).toEqual(['#3 — Schema', '#5 — Docs']);
    fireEvent.click(within(field).getByRole('button', { name: 'Save' }));
    await settle();
    expect(api.setDependencies).toHaveBeenCalledWith(7, [3, 5]);
    expect(toasts()).toEqual(['dependencies saved']);
    expect(onChanged).toHaveBeenCalled();
  });

  it('offers every other listed ticket and stored dependencies missing from the list', async () => {
    api.getTicket.mockResolvedValue(detail({ depends_on: [{ id: 3, title: 'Schema' }, { id: 40, title: 'Archived thing' }] }));
    open(7);
    await settle();
    fireEvent.mouseDown(formItem('Depends on').querySelector('.ant-select-selector')!);
    const options = [...document.querySelectorAll('.ant-select-item-option')].map((o) => o.textContent);
    expect(options).toEqual(['#3 — Schema', '#5 — Docs', '#40 — Archived thing']);
  });
});

describe('TicketDrawer instructions, facts and delete', () => {
  it('edits instructions and reloads after saving; a failure keeps editing', async () => {
    api.getTicket.mockResolvedValue(detail());
    api.patchTicket.mockRejectedValueOnce(new ApiError(500, 'disk full')).mockResolvedValueOnce(detail());
    open(7);
    await settle();
    expect(document.querySelector('.md strong')!.textContent).toBe('it');
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    const area = within(formItem('Instructions')).getByRole('textbox');
    expect((area as HTMLTextAreaElement).value).toBe('Do **it**');
    fireEvent.change(area, { target: { value: 'New steps' } });
    fireEvent.click(button('Save instructions'));
    await settle();
    expect(toasts()).toEqual(['500: disk full']);
    const loads = api.getTicket.mock.calls.length;
    fireEvent.click(button('Save instructions'));
    await settle();
    expect(api.patchTicket).toHaveBeenLastCalledWith(7, { instructions: 'New steps' });
    expect(toasts()).toContain('instructions saved');
    expect(api.getTicket.mock.calls.length).toBe(loads + 1);
    expect(noButton('Save instructions')).toBe(true);
  });

  it('lists the facts with the review-diff command only when there is a worktree', async () => {
    api.getTicket.mockResolvedValue(detail({ blocks: [{ id: 9, title: 'Release' }], pr_url: 'https://git.example/pr/1' }));
    open(7);
    await settle();
    screen.getByText('git -C /tmp/wt/7 diff main...HEAD');
    screen.getByText('#9 Release');
    expect(screen.getByText('https://git.example/pr/1').getAttribute('target')).toBe('_blank');
    cleanup();
    api.getTicket.mockResolvedValue(detail({ worktree_path: null, branch: null }));
    open(7);
    await settle();
    expect(screen.queryByText('Review diff')).toBeNull();
    const worktree = screen.getByText('Worktree').closest('tr')!;
    expect(worktree.textContent).toBe('Worktree—');
  });

  it('quotes a worktree path with a space in the review-diff command', async () => {
    api.getTicket.mockResolvedValue(detail({ worktree_path: '/Users/me/Application Support/wt/7' }));
    open(7);
    await settle();
    screen.getByText("git -C '/Users/me/Application Support/wt/7' diff main...HEAD");
  });

  it('links a web pull-request address only', async () => {
    api.getTicket.mockResolvedValue(detail({ pr_url: 'javascript:alert(1)' }));
    open(7);
    await settle();
    expect(screen.getByText('javascript:alert(1)').closest('a')).toBeNull();
  });

  it('disables delete while the ticket is in progress', async () => {
    api.getTicket.mockResolvedValue(detail({ status: 'in_progress' }));
    open(7);
    await settle();
    expect(screen.getByRole('button', { name: 'Delete' }).hasAttribute('disabled')).toBe(true);
  });

  it('deletes after confirmation, closes, and asks for the ticket no more', async () => {
    api.getTicket.mockResolvedValue(detail());
    api.deleteTicket.mockResolvedValue(undefined);
    const { onClose, onChanged } = open(7);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await settle();
    const confirm = document.querySelector('.ant-popconfirm')!;
    expect(confirm.textContent).toContain('Delete this ticket?');
    fireEvent.click(within(confirm as HTMLElement).getByRole('button', { name: 'Delete' }));
    await settle();
    expect(api.deleteTicket).toHaveBeenCalledWith(7);
    expect(toasts()).toEqual(['ticket deleted']);
    expect(onClose).toHaveBeenCalled();
    expect(onChanged).toHaveBeenCalled();
    const loads = api.getTicket.mock.calls.length;
    await poll();
    expect(api.getTicket.mock.calls.length).toBe(loads);
  });
});

describe('TicketDrawer comments', () => {
  const openComments = async (status: string) => {
    api.getTicket.mockResolvedValue(
      detail({
        status,
        comments: [
          { author: 'user', created_at: '2024-06-01 10:00', body: 'line one\nline two' },
          { author: 'claude', created_at: '2024-06-01 11:00', body: 'ok' },
          { author: 'someone', created_at: '2024-06-01 12:00', body: 'hm' },
        ],
      }),
    );
    const view = open(7);
    await settle();
    tab(/Comments \(3\)/);
    return view;
  };
  const draft = () => screen.getByPlaceholderText('Add a comment… Markdown supported; review feedback goes here');

  it('colours authors and keeps single line breaks', async () => {
    await openComments('backlog');
    const colours = [...document.querySelectorAll('.corvela-comment .ant-tag')].map((t) => t.className);
    expect(colours[0]).toContain('ant-tag-blue');
    expect(colours[1]).toContain('ant-tag-purple');
    expect(colours[2]).not.toMatch(/ant-tag-(blue|purple)/);
    expect(document.querySelector('.corvela-comment .md-compact p')!.innerHTML.replace(/\n/g, '')).toBe('line one<br>line two');
    expect(noButton('Request changes (→ ready)')).toBe(true);
  });

  it('sends nothing for blanks and the draft untrimmed otherwise', async () => {
    api.addComment.mockResolvedValue({});
    const { onChanged } = await openComments('backlog');
    fireEvent.change(draft(), { target: { value: '  \n ' } });
    fireEvent.click(button('Comment'));
    await settle();
    expect(api.addComment).not.toHaveBeenCalled();
    fireEvent.change(draft(), { target: { value: '  looks good \n' } });
    fireEvent.click(button('Comment'));
    await settle();
    expect(api.addComment).toHaveBeenCalledWith(7, '  looks good \n');
    expect((draft() as HTMLTextAreaElement).value).toBe('');
    expect(onChanged).toHaveBeenCalled();
  });

  it('requests changes in review: comment first, then back to ready; a failed move keeps the draft', async () => {
    api.addComment.mockResolvedValue({});
    api.patchTicket.mockRejectedValueOnce(new ApiError(409, 'conflict')).mockResolvedValue(detail({ status: 'ready' }));
    await openComments('in_review');
    fireEvent.change(draft(), { target: { value: 'please add tests' } });
    fireEvent.click(button('Request changes (→ ready)'));
    await settle();
    expect(toasts()).toEqual(['409: conflict']);
    expect((draft() as HTMLTextAreaElement).value).toBe('please add tests');
    fireEvent.click(button('Request changes (→ ready)'));
    await settle();
    expect(api.addComment).toHaveBeenCalledTimes(2);
    expect(api.patchTicket).toHaveBeenLastCalledWith(7, { status: 'ready' });
    expect(api.addComment.mock.invocationCallOrder[1]).toBeLessThan(api.patchTicket.mock.invocationCallOrder[1]);
    expect((draft() as HTMLTextAreaElement).value).toBe('');
  });
});

describe('TicketDrawer runs', () => {
  const logCalls = (id: number) => api.runLog.mock.calls.filter(([runId]) => runId === id).length;

  it('opens the last run, fetches a finished log once and a running one every 2 s until it ends', async () => {
    api.getTicket.mockResolvedValue(detail({ runs: [run(1, 'succeeded'), run(2, 'running')] }));
    api.runLog.mockResolvedValue({ text: 'hello\n', archived: false });
    open(7);
    await settle();
    tab(/Runs \(2\)/);
    await settle();
    expect(logCalls(1)).toBe(0);
    expect(logCalls(2)).toBe(1);
    expect(screen.getByText('live').closest('.ant-tag')).not.toBeNull();
    expect(document.querySelector('.corvela-log')!.textContent).toBe('hello\n');
    await advance(2000);
    await advance(2000);
    expect(logCalls(2)).toBe(3);

    api.getTicket.mockResolvedValue(detail({ runs: [run(1, 'succeeded'), { ...run(2, 'failed'), exit_code: 1, num_turns: 4 }] }));
    await advance(2000); // the ticket poll sees the run finish
    expect(screen.queryByText('live')).toBeNull();
    screen.getByText('work · failed · exit 1 · 4 turns');
    const afterFinish = logCalls(2);
    await advance(10_000);
    expect(logCalls(2)).toBe(afterFinish);

    fireEvent.click(screen.getByText(/^run 1 · work · succeeded/));
    await settle();
    await advance(6000);
    expect(logCalls(1)).toBe(1);
  });

  it('shows the service explanation for an archived log, and a placeholder for an empty one', async () => {
    api.getTicket.mockResolvedValue(detail({ runs: [run(1, 'succeeded'), run(2, 'succeeded')] }));
    api.runLog.mockImplementation(async (id: number) =>
      id === 2 ? { text: 'log archived after 30 days', archived: true } : { text: '', archived: false },
    );
    open(7);
    await settle();
    tab(/Runs/);
    await settle();
    expect(document.querySelector('.ant-alert-info')!.textContent).toBe('log archived after 30 days');
    fireEvent.click(screen.getByText(/^run 1 · /));
    await settle();
    expect(document.querySelector('.corvela-log')!.textContent).toBe('(no output yet)');
  });
});

describe('LogView', () => {
  it('follows the end unless the reader scrolled up more than 40 px', async () => {
    const { LogView } = await import('./LogView');
    const { rerender, container } = renderInApp(<LogView text="a" />);
    const pre = container.querySelector('pre')!;
    let height = 1000;
    let top = 0;
    Object.defineProperty(pre, 'scrollHeight', { get: () => height, configurable: true });
    Object.defineProperty(pre, 'scrollTop', { get: () => top, set: (v: number) => (top = v), configurable: true });
    Object.defineProperty(pre, 'clientHeight', { value: 400, configurable: true });
    rerender(<LogView text="ab" />);
    expect(pre.scrollTop).toBe(1000);

    pre.scrollTop = 561; // 39 px above the end: still following
    fireEvent.scroll(pre);
    height = 1200;
    rerender(<LogView text="abc" />);
    expect(pre.scrollTop).toBe(1200);

    pre.scrollTop = 700; // 100 px above the end: reading
    fireEvent.scroll(pre);
    height = 1500;
    rerender(<LogView text="abcd" />);
    expect(pre.scrollTop).toBe(700);
    expect(pre.textContent).toBe('abcd');

    rerender(<LogView text="other" />);
    expect(pre.textContent).toBe('other');
    await waitFor(() => expect(pre.childNodes).toHaveLength(1));
  });
});

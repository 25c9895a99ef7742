import { describe, expect, it } from 'vitest';
import { ticketSummary as ticket } from '../shared/testing/tickets';
import { createClickGuard } from './clickGuard';
import { activeConflictText, failedConflictText, hasMergeConflicts, mergeConflicts } from './mergeConflicts';
import { canMove, movesFrom } from './moves';
import { pruneOverrides, type Override } from './overrides';
import { rebaseState } from './rebase';
import { priorityTag, repoName, visibleColumns } from './ticketFields';
import { blockedByTooltip, pullRequestHref } from './TicketCard';
import { repoPlaceholder } from './useNewTicket';

describe('moves', () => {
  it.each([
    ['backlog', ['ready', 'cancelled']],
    ['ready', ['backlog', 'cancelled']],
    ['in_progress', ['cancelled']],
    ['in_review', ['done', 'ready', 'cancelled']],
    ['blocked', ['ready', 'backlog', 'cancelled']],
    ['done', []],
    ['cancelled', ['backlog', 'ready']],
    ['archived', []],
    ['constructor', []],
  ])('%s may move to %j', (from, targets) => {
    expect(movesFrom(from)).toEqual(targets);
  });

  it('never allows a move to a worker-only status', () => {
    expect(canMove('backlog', 'in_progress')).toBe(false);
    expect(canMove('ready', 'ready')).toBe(false);
    expect(canMove('in_review', 'done')).toBe(true);
  });
});

describe('rebase state', () => {
  it.each([
    [{ pending_run_kind: 'rebase', last_run_kind: null, status: 'done' }, 'active'],
    [{ pending_run_kind: 'implement', last_run_kind: 'implement', status: 'blocked' }, 'none'],
    [{ pending_run_kind: null, last_run_kind: 'rebase', status: 'in_progress' }, 'active'],
    [{ pending_run_kind: null, last_run_kind: 'rebase', status: 'blocked' }, 'failed'],
    [{ pending_run_kind: null, last_run_kind: 'rebase', status: 'in_review' }, 'none'],
    [{ pending_run_kind: null, last_run_kind: null, status: 'blocked' }, 'none'],
  ])('%j is %s', (fields, state) => {
    expect(rebaseState(fields)).toBe(state);
  });

  it('words the banners for one and several tickets, in list order', () => {
    const tickets = [
      ticket({ id: 7, status: 'blocked', last_run_kind: 'rebase' }),
      ticket({ id: 3, status: 'in_progress', pending_run_kind: 'rebase' }),
      ticket({ id: 5, status: 'in_progress', last_run_kind: 'rebase' }),
    ];
    expect(mergeConflicts(tickets)).toEqual({ active: [3, 5], failed: [7] });
    expect(hasMergeConflicts(tickets.slice(0, 1))).toBe(true);
    expect(hasMergeConflicts([ticket({ id: 1, status: 'in_review', last_run_kind: 'rebase' })])).toBe(false);
    expect(activeConflictText([3])).toBe('Resolving merge conflicts on #3 — main moved since this branch was cut.');
    expect(activeConflictText([3, 5])).toBe('Resolving merge conflicts on 2 tickets (#3, #5).');
    expect(failedConflictText([7])).toBe('#7 needs manual conflict resolution.');
    expect(failedConflictText([7, 8, 9])).toBe('3 tickets (#7, #8, #9) need manual conflict resolution.');
  });
});

describe('optimistic overrides', () => {
  const override = (to: string, from: string, accepted: boolean): Override => ({ to, from, accepted });

  it.each([
    ['the list shows the asked-for status', override('ready', 'backlog', false), 'ready', false],
    ['the list still shows the old status', override('ready', 'backlog', false), 'backlog', true],
    ['an accepted move, list not caught up', override('ready', 'backlog', true), 'backlog', true],
    ['an accepted move the worker moved on', override('ready', 'backlog', true), 'in_progress', false],
    ['an unaccepted move, another status', override('ready', 'backlog', false), 'in_progress', true],
    ['an accepted move, ticket gone', override('ready', 'backlog', true), null, false],
  ])('%s', (_case, current, listed, kept) => {
    const overrides = new Map([[1, current]]);
    const tickets = listed === null ? [] : [ticket({ id: 1, status: listed })];
    const pruned = pruneOverrides(overrides, tickets);
    expect(pruned.has(1)).toBe(kept);
    if (kept) expect(pruned).toBe(overrides);
  });

  it('removes only the overrides that ended', () => {
    const overrides = new Map([
      [1, override('ready', 'backlog', false)],
      [2, override('cancelled', 'ready', false)],
    ]);
    const pruned = pruneOverrides(overrides, [ticket({ id: 1, status: 'ready' }), ticket({ id: 2, status: 'ready' })]);
    expect([...pruned.keys()]).toEqual([2]);
    expect(overrides.size).toBe(2);
  });
});

describe('card', () => {
  it('words the blocked-by tooltip for one and several dependencies', () => {
    expect(blockedByTooltip([4])).toBe("Can't be queued until #4 is in review, done or cancelled");
    expect(blockedByTooltip([4, 5, 6])).toBe("Can't be queued until #4, #5, #6 are in review, done or cancelled");
  });

  it.each([
    [{ pr_url: 'https://git.example/o/r/pull/3', status: 'in_review' }, 'https://git.example/o/r/pull/3/changes'],
    [{ pr_url: 'https://git.example/o/r/pull/3', status: 'done' }, 'https://git.example/o/r/pull/3'],
    [{ pr_url: '', status: 'in_review' }, null],
    [{ pr_url: 'javascript:alert(1)', status: 'done' }, null],
  ])('links %j to %j', (fields, href) => {
    expect(pullRequestHref(fields)).toBe(href);
  });

  it.each([
    ['/Users/me/code/corvela', 'corvela'],
    ['/Users/me/code/corvela//', 'corvela'],
    ['corvela', 'corvela'],
  ])('names repo %j %j', (path, name) => {
    expect(repoName(path)).toBe(name);
  });

  it('shows an unknown priority as normal and hides Cancelled unless closed tickets are shown', () => {
    expect(priorityTag(7)).toEqual({ label: 'normal', colour: 'blue' });
    expect(priorityTag(1)).toEqual({ label: 'high', colour: 'red' });
    expect(visibleColumns(false).map((c) => c.status)).not.toContain('cancelled');
    expect(visibleColumns(true).at(-1)?.status).toBe('cancelled');
  });

  it('swallows a click on the dragged card for 100 ms only', () => {
    let now = 1000;
    const guard = createClickGuard(() => now);
    expect(guard.allows(1)).toBe(true);
    guard.dragEnded(1);
    now += 99;
    expect(guard.allows(1)).toBe(false);
    expect(guard.allows(2)).toBe(true);
    now += 1;
    expect(guard.allows(1)).toBe(true);
  });
});

describe('the repository path placeholder', () => {
  it.each([
    ['beside the first repository found', ['/home/ana/code/shop', '/home/ana/code/blog'], '~/code', '/home/ana/code/my-project...'],
    ['a trailing slash on the repository', ['/srv/git/shop/'], '', '/srv/git/my-project...'],
    ['no repository: the working directory', [], '/home/ana/work/', '/home/ana/work/my-project...'],
    ['no repository, the setting as typed', [], '~/projects', '~/projects/my-project...'],
    ['a repository at the root', ['/shop'], '~/code', '~/code/my-project...'],
    ['nothing known', [], '  ', '~/code/my-project...'],
  ])('%s', (_name, paths, workingDir, expected) => {
    expect(repoPlaceholder(paths, workingDir)).toBe(expected);
  });
});

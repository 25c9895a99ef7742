import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Agent, Check, Onboarding } from '../api/client';
import { settle } from '../shared/testing/render';

const api = vi.hoisted(() => ({
  agents: vi.fn(),
  features: vi.fn(),
  onboarding: vi.fn(),
  setUnauthorizedHandler: vi.fn(),
}));
vi.mock('../api/client', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../api/client')>()),
  ...api,
}));

import { storeToken } from '../api/client';
import type { Navigation } from './navigation';
import type { Tab } from './routes';
import { useSession } from './useSession';

const blocker: Check = { id: 'git', title: 'git', detail: 'git is missing', state: 'fail', kind: 'must', children: [] };
const unfinished: Onboarding = { completed_at: null, blockers: [blocker] };
const finished: Onboarding = { completed_at: '2025-05-01T09:00:00Z', blockers: [] };

/** The session of a page opened at `path`; the onboarding answer stays pending unless given. */
async function start(path: string, { token = 'tok', onboarding, tab = 'tasks' }: { token?: string; onboarding?: Onboarding; tab?: Tab } = {}) {
  window.history.replaceState(null, '', path);
  storeToken(token);
  api.onboarding.mockReturnValue(onboarding ? Promise.resolve(onboarding) : new Promise(() => undefined));
  const goTab = vi.fn();
  const navigation = { goTab } as unknown as Navigation;
  const refresh = vi.fn();
  const view = renderHook(({ current }) => useSession(current, navigation, refresh), { initialProps: { current: tab } });
  await settle();
  return { ...view, goTab, refresh };
}

/** The 401 callback the session installed. */
const unauthorized = (): (() => void) => api.setUnauthorizedHandler.mock.calls.find(([callback]) => callback)![0];

// Unmounted, so that no session of an earlier test still listens for the page showing again.
afterEach(cleanup);
beforeEach(() => {
  for (const mock of Object.values(api)) mock.mockReset();
  api.agents.mockResolvedValue([]);
  api.features.mockResolvedValue({ prds: true });
});

describe('useSession start-up', () => {
  it.each<[string, string, string, Onboarding | undefined, Tab[]]>([
    ['no token sends to pairing', '/stats', '', undefined, ['pair']],
    ['no token leaves settings alone', '/settings', '', undefined, []],
    ['an unfinished setup sends to setup', '/stats', 'tok', unfinished, ['setup']],
    ['a finished setup stays', '/stats', 'tok', finished, []],
  ])('%s', async (_case, path, token, onboarding, expected) => {
    const { goTab } = await start(path, { token, onboarding });
    expect(goTab.mock.calls.map(([tab]) => tab)).toEqual(expected);
    expect(api.onboarding).toHaveBeenCalledTimes(token ? 1 : 0);
  });

  it('does not send to setup from pairing, setup or settings', async () => {
    for (const path of ['/pair', '/setup', '/settings']) {
      const { goTab, unmount } = await start(path, { onboarding: unfinished });
      expect(goTab).not.toHaveBeenCalled();
      unmount();
    }
  });

  it('turns PRDs off when the flags cannot be fetched, and then leaves the PRD tab', async () => {
    api.features.mockRejectedValue(new TypeError('Failed to fetch'));
    const { result, goTab } = await start('/prds', { tab: 'prds' });
    expect(result.current.prdsOff).toBe(true);
    expect(result.current.prdsOn).toBe(false);
    expect(goTab).toHaveBeenCalledWith('tasks');
  });

  it('stays on the PRD tab while the flags are unknown', async () => {
    api.features.mockReturnValue(new Promise(() => undefined));
    const { result, goTab } = await start('/prds', { tab: 'prds' });
    expect(result.current.prdsOff).toBe(false);
    expect(goTab).not.toHaveBeenCalled();
  });
});

describe('useSession token and setup', () => {
  it('marks a rejected token and moves to settings, except from settings and pairing', async () => {
    const { result, goTab, refresh } = await start('/setup', { onboarding: finished });
    act(() => unauthorized()());
    expect(result.current.tokenRejected).toBe(true);
    expect(goTab).toHaveBeenLastCalledWith('settings');
    window.history.replaceState(null, '', '/pair');
    goTab.mockClear();
    act(() => unauthorized()());
    expect(goTab).not.toHaveBeenCalled();
    act(() => result.current.tokenAccepted());
    expect(result.current.tokenRejected).toBe(false);
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  it('takes blockers only once the onboarding state is known, and a finished setup brings the banner back', async () => {
    const { result, goTab, refresh } = await start('/setup', { onboarding: unfinished });
    expect(result.current.blockers).toEqual([blocker]);
    act(() => result.current.dismissBanner());
    act(() => result.current.blockersFound([]));
    expect(result.current.blockers).toEqual([]);
    act(() => result.current.setupFinished({ ...finished, blockers: [blocker] }));
    expect(result.current.blockers).toEqual([blocker]);
    expect(result.current.bannerDismissed).toBe(false);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(goTab).toHaveBeenLastCalledWith('tasks');

    const pending = await start('/setup');
    act(() => pending.result.current.blockersFound([blocker]));
    expect(pending.result.current.blockers).toEqual([]);
  });
});

describe('useSession re-reading what the service offers', () => {
  const agent: Agent = { name: 'claude', label: 'Claude', models: ['opus'], efforts: [], default_model: 'opus', default_effort: '' };
  const refused = () => Promise.reject(new Error('missing, unknown or revoked token'));
  let visibility: DocumentVisibilityState = 'visible';

  /** A page without a token, its first answers all refused, and the service that answers once a token is accepted. */
  async function startWithoutToken() {
    api.agents.mockImplementation(refused);
    api.features.mockImplementation(refused);
    const session = await start('/pair', { token: '' });
    expect(session.result.current.prdsOff).toBe(true);
    storeToken('device-token');
    api.agents.mockResolvedValue([agent]);
    api.features.mockResolvedValue({ prds: true });
    api.onboarding.mockResolvedValue(unfinished);
    return session;
  }

  /** The page hidden and shown again. */
  function hideAndShow() {
    for (const state of ['hidden', 'visible'] as const) {
      visibility = state;
      act(() => void document.dispatchEvent(new Event('visibilitychange')));
    }
  }

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
  });
  afterEach(() => {
    vi.useRealTimers();
    visibility = 'visible';
  });

  it.each<[string, 'paired' | 'tokenAccepted', string[]]>([
    ['pairing', 'paired', ['tasks']],
    ['a token saved in Settings', 'tokenAccepted', []],
  ])('reads agents, flags and setup again once %s gives a token, without the start-up redirects', async (_case, accept, tabs) => {
    const { result, goTab } = await startWithoutToken();
    act(() => result.current[accept]());
    await settle();
    expect(result.current.agents).toEqual([agent]);
    expect(result.current.prdsOn).toBe(true);
    expect(result.current.blockers).toEqual([blocker]);
    expect(result.current.tokenRejected).toBe(false);
    expect(goTab.mock.calls.map(([tab]) => tab)).toEqual(tabs);
  });

  it('drops a late answer to a request sent before the token', async () => {
    let answerEarly!: (flags: { prds: boolean }) => void;
    api.features.mockReturnValue(new Promise((resolve) => (answerEarly = resolve)));
    const { result } = await start('/pair', { token: '' });
    storeToken('device-token');
    api.features.mockResolvedValue({ prds: true });
    api.onboarding.mockResolvedValue(finished);
    act(() => result.current.paired());
    await settle();
    answerEarly({ prds: false });
    await settle();
    expect(result.current.prdsOn).toBe(true);
  });

  it('keeps known flags when a re-read fails', async () => {
    const { result } = await start('/tasks', { onboarding: finished });
    api.features.mockImplementation(refused);
    act(() => result.current.tokenAccepted());
    await settle();
    expect(result.current.prdsOn).toBe(true);
  });

  it('reads again when the page shows again, at most once a minute after the last read', async () => {
    const { result } = await start('/tasks', { onboarding: finished });
    const reads = () => [api.agents, api.features, api.onboarding].map((call) => call.mock.calls.length);
    expect(reads()).toEqual([1, 1, 1]);
    vi.advanceTimersByTime(59_999);
    hideAndShow();
    expect(reads()).toEqual([1, 1, 1]);
    vi.advanceTimersByTime(1);
    hideAndShow();
    expect(reads()).toEqual([2, 2, 2]);
    vi.advanceTimersByTime(30_000);
    act(() => result.current.tokenAccepted());
    expect(reads()).toEqual([3, 3, 3]);
    vi.advanceTimersByTime(59_000);
    hideAndShow();
    expect(reads()).toEqual([3, 3, 3]);
    vi.advanceTimersByTime(1_000);
    visibility = 'hidden';
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    expect(reads()).toEqual([3, 3, 3]);
    await settle();
  });
});

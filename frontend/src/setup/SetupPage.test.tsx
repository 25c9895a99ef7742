import { cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Check, Preflight, Settings } from '../api/client';
import { renderInApp, settle, toasts } from '../shared/testing/render';

const api = vi.hoisted(() => ({
  getSettings: vi.fn(),
  putSettings: vi.fn(),
  preflight: vi.fn(),
  preflightNetwork: vi.fn(),
  completeOnboarding: vi.fn(),
  devices: vi.fn(),
}));
vi.mock('../api/client', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../api/client')>()),
  ...api,
}));

import { ApiError } from '../api/client';
import { SetupPage } from './SetupPage';

const check = (id: string, kind: Check['kind'], state: Check['state'], fields: Partial<Check> = {}): Check => ({
  id,
  title: `title of ${id}`,
  detail: `detail of ${id}`,
  kind,
  state,
  children: [],
  ...fields,
});
const settings: Settings = { working_dir: '~/code', stt_engine: 'whisper', future: 1 };
const preflightAnswer = (fields: Partial<Preflight> = {}): Preflight => ({
  checks: [check('git', 'must', 'ok')],
  working_dir: '/home/me/code',
  working_dir_input: '~/code',
  repos: ['/home/me/code/a'],
  ...fields,
});

async function show() {
  const props = { onChecked: vi.fn(), onDone: vi.fn(), onOpenSettings: vi.fn() };
  renderInApp(<SetupPage {...props} />);
  await settle();
  return props;
}
const field = () => screen.getByLabelText('Where your code is') as HTMLInputElement;
const repositoryLine = () => document.querySelector('.corvela-setup-repos')?.textContent;

beforeEach(() => {
  for (const fn of Object.values(api)) fn.mockReset();
  api.getSettings.mockResolvedValue(settings);
  api.preflight.mockResolvedValue(preflightAnswer());
  api.preflightNetwork.mockResolvedValue({ checks: [] });
  api.devices.mockResolvedValue([]);
  api.putSettings.mockImplementation(async (body: Settings) => body);
});
afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
});

describe('SetupPage directory', () => {
  it('is disabled with "loading…" until the settings load', async () => {
    api.getSettings.mockReturnValue(new Promise(() => undefined));
    await show();
    expect(field().disabled).toBe(true);
    expect(field().placeholder).toBe('loading…');
  });

  it.each([
    ['left unchanged', '~/code'],
    ['emptied', '   '],
    ['changed only in blanks around it', '  ~/code '],
  ])('saves nothing when %s', async (_, typed) => {
    await show();
    expect(field().value).toBe('~/code');
    fireEvent.change(field(), { target: { value: typed } });
    fireEvent.blur(field());
    fireEvent.keyDown(field(), { key: 'Enter' });
    await settle();
    expect(api.putSettings).not.toHaveBeenCalled();
  });

  it('saves a tilde path as typed, once for Enter and the blur after it, then checks again', async () => {
    const { onChecked } = await show();
    api.putSettings.mockResolvedValue({ ...settings, working_dir: '~/x' });
    api.preflight.mockResolvedValue(
      preflightAnswer({ working_dir: '/home/me/x', working_dir_input: '~/x', repos: [], checks: [check('dir', 'must', 'fail')] }),
    );
    fireEvent.change(field(), { target: { value: '~/x ' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    fireEvent.blur(field());
    await settle();
    expect(api.putSettings).toHaveBeenCalledTimes(1);
    expect(api.putSettings).toHaveBeenCalledWith({ ...settings, working_dir: '~/x' });
    expect(field().value).toBe('~/x');
    expect(toasts()).toEqual(['working directory saved']);
    expect(api.preflight).toHaveBeenCalledTimes(2);
    expect(onChecked).toHaveBeenLastCalledWith([expect.objectContaining({ id: 'dir' })]);
    expect(repositoryLine()).toBe('0 repositories found under /home/me/x.');
  });

  it('keeps what was typed when the save fails', async () => {
    await show();
    api.putSettings.mockRejectedValue(new ApiError(422, '{"detail":"working_dir must be the path of a directory"}'));
    fireEvent.change(field(), { target: { value: '/nope' } });
    fireEvent.blur(field());
    await settle();
    expect(field().value).toBe('/nope');
    expect(toasts()).toEqual(['working_dir must be the path of a directory']);
    expect(api.preflight).toHaveBeenCalledTimes(1);
  });
});

describe('SetupPage checks', () => {
  it('shows the network placeholder until those checks come, and counts one repository in the singular', async () => {
    api.preflightNetwork.mockReturnValue(new Promise(() => undefined));
    await show();
    screen.getByText('git and GitHub credentials');
    expect(repositoryLine()).toBe('1 repository found under /home/me/code.');
  });

  it('reports required failures of the local checks as blockers, and warns on the finish card only for them', async () => {
    api.preflight.mockResolvedValue(
      preflightAnswer({
        checks: [
          check('gh', 'should', 'fail'),
          check('agent', 'optional', 'warn', { approximate: true }),
          check('git', 'must', 'ok', { children: [check('child', 'should', 'warn', { approximate: true })] }),
        ],
      }),
    );
    api.preflightNetwork.mockResolvedValue({ checks: [check('remote', 'must', 'fail')] });
    const { onChecked } = await show();
    expect(onChecked).toHaveBeenCalledWith([]);
    expect(screen.queryByText('Some of it is still unmet')).toBeNull();
    const tags = (id: string) =>
      [...document.querySelectorAll(`[data-check-id="${id}"] > .corvela-check-body > .corvela-check-head .ant-tag`)].map((t) => t.textContent);
    expect(tags('gh')).toEqual(['recommended']);
    expect(tags('agent')).toEqual(['optional', 'a guess']);
    expect(tags('git')).toEqual([]);
    expect(tags('child')).toEqual(['a guess']);
    expect(tags('remote')).toEqual(['required']);
  });

  it('finishes with blockers and hands the new state over', async () => {
    api.preflight.mockResolvedValue(preflightAnswer({ checks: [check('git', 'must', 'fail')] }));
    const { onChecked, onDone } = await show();
    expect(onChecked).toHaveBeenCalledWith([expect.objectContaining({ id: 'git' })]);
    screen.getByText('Some of it is still unmet');
    const state = { completed_at: '2030-01-01T00:00:00Z', blockers: [check('git', 'must', 'fail')] };
    api.completeOnboarding.mockResolvedValue(state);
    fireEvent.click(screen.getByRole('button', { name: 'Finish setup' }));
    await settle();
    expect(onDone).toHaveBeenCalledWith(state);
  });
});

describe('SetupPage pairing', () => {
  it('points to the Settings card that lets phones reach the board, through the board’s own navigation', async () => {
    const { onOpenSettings } = await show();
    const link = screen.getByRole('link', { name: 'Phones on this network' });
    expect(link.closest('.corvela-setup-lan')?.textContent).toBe('A phone reaches this board only when Phones on this network is on in Settings.');
    expect(link.getAttribute('href')).toBe('/settings');
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(onOpenSettings).toHaveBeenCalledTimes(1);
  });
});

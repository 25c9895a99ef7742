import { fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Network, Settings } from '../api/client';
import { isolateScreenTests, renderInApp, settle, toasts } from '../shared/testing/render';
import { advance } from '../shared/testing/timers';

const api = vi.hoisted(() => ({
  getSettings: vi.fn(),
  putSettings: vi.fn(),
  getNetwork: vi.fn(),
  listTickets: vi.fn(),
  features: vi.fn(),
}));
vi.mock('../api/client', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../api/client')>()),
  ...api,
}));

import { ApiError } from '../api/client';
import { SettingsPage } from './SettingsPage';

const WLAN = { address: '192.168.1.20', interface: 'wlan0' };
const ETH = { address: '10.0.0.5', interface: 'eth0' };
const URL_WLAN = 'http://192.168.1.20:8710';

const stored = (fields: Settings = {}): Settings => ({
  working_dir: '~/code',
  stt_engine: 'whisper',
  voice_wake_lock: 'on',
  lan_address: '',
  ...fields,
});

const network = (fields: Partial<Network> = {}): Network => ({
  addresses: [WLAN],
  lan_address: '',
  port: 8710,
  listening: false,
  error: '',
  board_url: '',
  fixed_by: null,
  ...fields,
});
const listeningOn = (address: string, fields: Partial<Network> = {}) =>
  network({ lan_address: address, listening: true, board_url: `http://${address}:8710`, ...fields });

async function show(settings: Settings, answer: Network) {
  api.getSettings.mockResolvedValue(settings);
  api.getNetwork.mockResolvedValue(answer);
  renderInApp(<SettingsPage authError={false} onSaved={vi.fn()} />);
  await settle();
}

const card = () => screen.getByText('Phones on this network').closest<HTMLElement>('.ant-card')!;
const toggle = () => within(card()).getByRole('switch', { name: 'Phones on this network' }) as HTMLButtonElement;
const isOn = () => toggle().getAttribute('aria-checked') === 'true';
const shownAddress = () => card().querySelector('.corvela-lan-address .ant-select-selection-item')?.textContent ?? null;
const boardLine = () => card().querySelector('.corvela-lan-board')?.textContent ?? null;
const putBodies = () => api.putSettings.mock.calls.map(([body]) => body as Settings);

async function flip() {
  fireEvent.click(toggle());
  await settle();
}

async function choose(label: string) {
  fireEvent.mouseDown(card().querySelector('.corvela-lan-address .ant-select-selector')!);
  const option = [
    ...document.querySelectorAll<HTMLElement>('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option'),
  ].find((candidate) => candidate.textContent === label);
  if (!option) throw new Error(`no option ${label}`);
  fireEvent.click(option);
  await settle();
}

isolateScreenTests(api);
beforeEach(() => {
  api.putSettings.mockImplementation(async (body: Settings) => body);
  api.features.mockResolvedValue({ prds: true });
});

describe('Phones on this network', () => {
  it('is off by default, with the one address ready and the warning said before anything is on', async () => {
    await show(stored(), network());
    expect(isOn()).toBe(false);
    expect(toggle().disabled).toBe(false);
    expect(shownAddress()).toBe('192.168.1.20 (wlan0)');
    expect(boardLine()).toBeNull();
    within(card()).getByText(/plain HTTP over the network, device tokens included/);
    within(card()).getByText(/Every device still needs a pairing code from this machine \(Setup → Pair your phone\)/);
    expect(api.putSettings).not.toHaveBeenCalled();
  });

  it.each([
    {
      outcome: 'listens',
      after: listeningOn(WLAN.address),
      shows: `Phones open the board at ${URL_WLAN} listening`,
      toast: [`phones can reach the board at ${URL_WLAN}`],
    },
    {
      outcome: 'cannot listen',
      after: network({ lan_address: WLAN.address, board_url: URL_WLAN, error: 'cannot listen on 192.168.1.20:8710: Address already in use' }),
      shows: 'Not listening on 192.168.1.20cannot listen on 192.168.1.20:8710: Address already in use',
      toast: [],
    },
  ])('switched on, saves the whole settings with the address, and asks until the service $outcome', async ({ after, shows, toast }) => {
    const loaded = stored({ kept_by_a_newer_board: { level: 2 } });
    await show(loaded, network());
    // The listener looks about once a second: the first answers still show the old state.
    api.getNetwork.mockResolvedValueOnce(network()).mockResolvedValueOnce(network({ lan_address: WLAN.address, board_url: URL_WLAN }));
    api.getNetwork.mockResolvedValue(after);
    await flip();
    expect(putBodies()).toEqual([{ ...loaded, lan_address: WLAN.address }]);
    expect(isOn()).toBe(true);
    expect(boardLine()).toBe('Phones open the board at … opening');
    await advance(500);
    expect(boardLine()).toBe(`Phones open the board at ${URL_WLAN} opening`);
    await advance(500);
    expect(card().querySelector('.corvela-lan-board, .ant-alert-error')?.textContent).toBe(shows);
    expect(toasts()).toEqual(toast);
    const asked = api.getNetwork.mock.calls.length;
    await advance(5000);
    expect(api.getNetwork).toHaveBeenCalledTimes(asked);
  });

  it('stops asking after a few seconds when the service never opens the address, and says it is not listening', async () => {
    await show(stored(), network());
    api.getNetwork.mockResolvedValue(network({ lan_address: WLAN.address, board_url: URL_WLAN }));
    await flip();
    await advance(5500);
    expect(boardLine()).toBe(`Phones open the board at ${URL_WLAN} not listening yet`);
    const asked = api.getNetwork.mock.calls.length;
    await advance(10_000);
    expect(api.getNetwork).toHaveBeenCalledTimes(asked);
  });

  it('switched off, saves an empty address and says so', async () => {
    const loaded = stored({ lan_address: WLAN.address });
    await show(loaded, listeningOn(WLAN.address));
    expect(boardLine()).toBe(`Phones open the board at ${URL_WLAN} listening`);
    api.getNetwork.mockResolvedValue(network());
    await flip();
    expect(putBodies()).toEqual([{ ...loaded, lan_address: '' }]);
    expect(isOn()).toBe(false);
    expect(boardLine()).toBeNull();
    expect(shownAddress()).toBe('192.168.1.20 (wlan0)');
    expect(toasts()).toEqual(['phones on this network turned off']);
  });

  it('keeps the switch off and says why when the service refuses the address', async () => {
    await show(stored(), network());
    const detail = '192.168.1.20 is not an address of this machine — choose one of 10.0.0.5 (eth0)';
    api.putSettings.mockRejectedValue(new ApiError(422, JSON.stringify({ detail })));
    await flip();
    expect(isOn()).toBe(false);
    expect(toggle().disabled).toBe(false);
    expect(boardLine()).toBeNull();
    expect(toasts()).toEqual([detail]);
    expect(api.getNetwork).toHaveBeenCalledTimes(1);
  });

  it('with several addresses, saves only once one is chosen and switched on, and while on moves to another at once', async () => {
    const loaded = stored();
    await show(loaded, network({ addresses: [ETH, WLAN] }));
    expect(shownAddress()).toBeNull();
    expect(toggle().disabled).toBe(true);
    within(card()).getByText('Choose the address of the network your phone is on, then switch this on.');
    await choose('10.0.0.5 (eth0)');
    expect(api.putSettings).not.toHaveBeenCalled();
    api.getNetwork.mockResolvedValue(listeningOn(ETH.address, { addresses: [ETH, WLAN] }));
    await flip();
    await choose('192.168.1.20 (wlan0)');
    expect(putBodies()).toEqual([
      { ...loaded, lan_address: ETH.address },
      { ...loaded, lan_address: WLAN.address },
    ]);
    expect(shownAddress()).toBe('192.168.1.20 (wlan0)');
  });

  it.each([
    {
      when: 'the service’s environment decides where phones reach it',
      answer: listeningOn(WLAN.address, { lan_address: '', fixed_by: 'CORVELA_API_HOST=192.168.1.20' }),
      says: ["Set by the service's environment (CORVELA_API_HOST=192.168.1.20)", `Phones open the board at ${URL_WLAN}`],
      checked: true,
    },
    {
      when: 'this machine has no network address',
      answer: network({ addresses: [] }),
      says: ['No network address was found on this machine'],
      checked: false,
    },
  ])('cannot be switched when $when', async ({ answer, says, checked }) => {
    await show(stored(), answer);
    for (const text of says) expect(card().textContent).toContain(text);
    expect(toggle().disabled).toBe(true);
    expect(isOn()).toBe(checked);
    await flip();
    expect(api.putSettings).not.toHaveBeenCalled();
  });

  it('says no HTTP warning for a public address on https', async () => {
    await show(stored(), network({ board_url: 'https://board.example', fixed_by: 'CORVELA_PUBLIC_URL=https://board.example' }));
    expect(within(card()).queryByText(/plain HTTP/)).toBeNull();
  });

  it('shares one copy of the settings with the voice choices, so a later pick keeps the address', async () => {
    const loaded = stored();
    await show(loaded, network());
    api.getNetwork.mockResolvedValue(listeningOn(WLAN.address));
    await flip();
    fireEvent.click(screen.getByRole('radio', { name: 'Let the screen sleep' }));
    await settle();
    expect(putBodies().at(-1)).toEqual({ ...loaded, lan_address: WLAN.address, voice_wake_lock: 'off' });
  });

  it('says why when the addresses cannot be read, and offers no switch', async () => {
    api.getSettings.mockResolvedValue(stored());
    api.getNetwork.mockRejectedValue(new ApiError(404, '{"detail":"no such endpoint"}'));
    renderInApp(<SettingsPage authError={false} onSaved={vi.fn()} />);
    await settle();
    within(card()).getByText("Could not read this machine's network addresses: no such endpoint");
    expect(within(card()).queryByRole('switch')).toBeNull();
  });
});

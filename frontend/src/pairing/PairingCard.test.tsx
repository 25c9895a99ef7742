import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Device, PairOffer } from '../api/client';
import { renderInApp, settle, toasts } from '../shared/testing/render';
import { manualTimers } from '../shared/testing/timers';

const api = vi.hoisted(() => ({ pairStart: vi.fn(), devices: vi.fn(), revokeDevice: vi.fn(), dismissDevice: vi.fn() }));
vi.mock('../api/client', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../api/client')>()),
  ...api,
}));

import { ApiError } from '../api/client';
import { PairingCard } from './PairingCard';

const NOW = Date.parse('2030-01-01T12:00:00Z');
const device = (id: number, fields: Partial<Device> = {}): Device => ({
  id,
  name: `phone ${id}`,
  revoked_at: null,
  last_seen_at: null,
  ...fields,
});
const offer = (fields: Partial<PairOffer> = {}): PairOffer => ({
  code: 'AB12CD34EF',
  expires_at: new Date(NOW + 10_000).toISOString(),
  public_url: '',
  ...fields,
});

async function show() {
  const clock = { now: NOW };
  const { timers, tick, running } = manualTimers();
  renderInApp(<PairingCard title="Pair" deviceOptions={{ timers, now: () => clock.now }} />);
  await settle();
  return { clock, tick: async () => { tick(); await settle(); }, running };
}

const showCode = async () => {
  fireEvent.click(screen.getByRole('button', { name: /Show pairing code|Show a new code/ }));
  await settle();
};
const row = (name: string) => screen.getByText(name).closest('li') as HTMLElement;

beforeEach(() => {
  for (const fn of Object.values(api)) fn.mockReset();
  api.devices.mockResolvedValue([]);
});
afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
});

describe('PairingCard code', () => {
  it('polls the devices while the code lives, and stops at its expiry', async () => {
    const { clock, tick, running } = await show();
    expect(api.devices).toHaveBeenCalledTimes(1);
    expect(running()).toBe(0);
    api.pairStart.mockResolvedValue(offer());
    await showCode();
    screen.getByRole('button', { name: /Show a new code/ });
    const before = api.devices.mock.calls.length;
    api.devices.mockResolvedValue([device(1)]);
    await tick();
    expect(api.devices).toHaveBeenCalledTimes(before + 1);
    screen.getByText('phone 1');

    clock.now = NOW + 10_000;
    await tick();
    expect(api.devices).toHaveBeenCalledTimes(before + 1);
    expect(running()).toBe(0);

    // A new code starts polling again, until its own expiry.
    api.pairStart.mockResolvedValue(offer({ code: 'NEWCODE123', expires_at: new Date(NOW + 60_000).toISOString() }));
    await showCode();
    expect(running()).toBe(1);
    screen.getByText('NEWCODE123');
  });

  it.each([
    ['has already passed', new Date(NOW - 1).toISOString()],
    ['does not parse', 'soon'],
  ])('does not poll when the expiry %s', async (_, expiresAt) => {
    const { running } = await show();
    api.pairStart.mockResolvedValue(offer({ expires_at: expiresAt }));
    await showCode();
    expect(api.devices).toHaveBeenCalledTimes(1);
    expect(running()).toBe(0);
  });

  it('says where the link points, with the warning only without a public address', async () => {
    await show();
    api.pairStart.mockResolvedValue(offer());
    await showCode();
    const points = screen.getByText(/^Points at/);
    expect(points.textContent).toBe(
      `Points at ${window.location.origin} — this page’s own origin, because CORVELA_PUBLIC_URL is not set on the server. A phone off this network will not reach it.`,
    );
    api.pairStart.mockResolvedValue(offer({ public_url: 'http://192.168.1.20:8710' }));
    await showCode();
    expect(screen.getByText(/^Points at/).textContent).toBe('Points at http://192.168.1.20:8710');
    expect(screen.getByText(/It works once\./).textContent).toMatch(/^Code AB12CD34EF, expires .+\. It works once\.$/);
  });

  it('shows the service’s refusal and no code', async () => {
    await show();
    api.pairStart.mockRejectedValue(new ApiError(401, '{"detail":"missing, unknown or revoked token"}'));
    await showCode();
    expect(toasts()).toEqual(['missing, unknown or revoked token']);
    screen.getByRole('button', { name: /Show pairing code/ });
  });
});

describe('PairingCard devices', () => {
  it('offers Revoke for an active device and Remove from list for a revoked one', async () => {
    api.devices.mockResolvedValue([
      device(1, { name: 'kitchen', last_seen_at: '2025-05-02 08:00:00' }),
      device(2, { name: 'old', revoked_at: '2025-05-03T00:00:00Z' }),
    ]);
    await show();
    expect(within(row('kitchen')).getAllByRole('button').map((b) => b.textContent)).toEqual(['Revoke']);
    within(row('kitchen')).getByText(/^last seen /);
    expect(within(row('kitchen')).queryByText('revoked')).toBeNull();
    expect(within(row('old')).getAllByRole('button').map((b) => b.textContent)).toEqual(['Remove from list']);
    within(row('old')).getByText('revoked');
    within(row('old')).getByText('never used');
  });

  it('says why the first load failed, and Retry loads the list', async () => {
    api.devices.mockRejectedValue(new ApiError(503, '{"detail":"the database is busy or unavailable — try again"}'));
    await show();
    screen.getByText('Could not load the devices: the database is busy or unavailable — try again');
    api.devices.mockResolvedValue([device(1)]);
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await settle();
    expect(api.devices).toHaveBeenCalledTimes(2);
    screen.getByText('phone 1');
    expect(screen.queryByText(/Could not load the devices/)).toBeNull();
  });

  it('keeps a loaded list when a later load fails', async () => {
    api.devices.mockResolvedValue([device(1)]);
    const { tick } = await show();
    api.pairStart.mockResolvedValue(offer());
    await showCode();
    api.devices.mockRejectedValue(new TypeError('Failed to fetch'));
    await tick();
    screen.getByText('phone 1');
    expect(screen.queryByText(/Could not load the devices/)).toBeNull();
  });

  it('says "no devices" for an empty list', async () => {
    await show();
    screen.getByText('no devices');
  });

  it('revokes after the confirmation, then loads the list again', async () => {
    api.devices.mockResolvedValue([device(1, { name: 'kitchen' })]);
    await show();
    fireEvent.click(within(row('kitchen')).getByRole('button', { name: 'Revoke' }));
    await settle();
    screen.getByText('Revoke kitchen?');
    screen.getByText('It stops working on its next request. It cannot be un-revoked — pair again for a new token.');
    expect(api.revokeDevice).not.toHaveBeenCalled();
    api.revokeDevice.mockResolvedValue({});
    api.devices.mockResolvedValue([device(1, { name: 'kitchen', revoked_at: '2030-01-01T12:00:00Z' })]);
    const confirm = screen.getAllByRole('button', { name: 'Revoke' }).find((b) => b.closest('.ant-popover'))!;
    fireEvent.click(confirm);
    await settle();
    expect(api.revokeDevice).toHaveBeenCalledWith(1);
    expect(toasts()).toEqual(['kitchen revoked']);
    within(row('kitchen')).getByRole('button', { name: 'Remove from list' });
  });

  it('takes the list a dismiss answers with', async () => {
    api.devices.mockResolvedValue([device(1, { name: 'old', revoked_at: 'x' }), device(2, { name: 'new' })]);
    await show();
    api.dismissDevice.mockResolvedValue([device(2, { name: 'new' })]);
    fireEvent.click(screen.getByRole('button', { name: 'Remove from list' }));
    await settle();
    expect(api.dismissDevice).toHaveBeenCalledWith(1);
    expect(screen.queryByText('old')).toBeNull();
    expect(toasts()).toEqual(['old removed from the list']);
    expect(api.devices).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a revoke', { revoked_at: null }, 'Revoke', api.revokeDevice],
    ['a dismiss', { revoked_at: 'x' }, 'Remove from list', api.dismissDevice],
  ])('keeps the list as it was when %s fails, and says why', async (_, fields, action, call) => {
    api.devices.mockResolvedValue([device(1, { name: 'old', ...fields })]);
    await show();
    call.mockRejectedValue(new ApiError(409, '{"detail":"the store is busy"}'));
    fireEvent.click(within(row('old')).getByRole('button', { name: action }));
    await settle();
    // A revoke asks first: confirm it in the pop-over.
    if (action === 'Revoke') {
      fireEvent.click(screen.getAllByRole('button', { name: 'Revoke' }).find((b) => b.closest('.ant-popover'))!);
      await settle();
    }
    expect(call).toHaveBeenCalledWith(1);
    expect(toasts()).toEqual(['the store is busy']);
    within(row('old')).getByRole('button', { name: action });
    expect(api.devices).toHaveBeenCalledTimes(1);
  });
});

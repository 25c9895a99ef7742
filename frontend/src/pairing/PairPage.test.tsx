import { cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderInApp, settle, toasts } from '../shared/testing/render';

const api = vi.hoisted(() => ({ pairRedeem: vi.fn() }));
vi.mock('../api/client', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../api/client')>()),
  ...api,
}));

import { ApiError, readToken, storeToken } from '../api/client';
import { PairPage } from './PairPage';

function open(search: string) {
  window.history.replaceState(null, '', `/pair${search}`);
  const props = { onPaired: vi.fn(), onOpenSettings: vi.fn() };
  renderInApp(<PairPage {...props} />);
  return props;
}

const pair = async (name: string) => {
  fireEvent.change(screen.getByLabelText('Name this device'), { target: { value: name } });
  fireEvent.click(screen.getByRole('button', { name: 'Pair' }));
  await settle();
};

beforeEach(() => {
  api.pairRedeem.mockReset();
  storeToken('');
});
afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
});

describe('PairPage', () => {
  it('without a code warns, offers Settings, and has no form', async () => {
    const props = open('');
    screen.getByText('No pairing code in this link');
    expect(screen.queryByLabelText('Name this device')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Open Settings' }));
    expect(props.onOpenSettings).toHaveBeenCalled();
  });

  it('redeems the code with the trimmed name and keeps the token', async () => {
    const props = open('?code=AB%2012');
    screen.getByText('AB 12');
    api.pairRedeem.mockResolvedValue({ device_token: 'device-token-1' });
    await pair('  Kitchen phone  ');
    expect(api.pairRedeem).toHaveBeenCalledWith('AB 12', 'Kitchen phone');
    expect(readToken()).toBe('device-token-1');
    expect(toasts()).toEqual(['this device is paired']);
    expect(props.onPaired).toHaveBeenCalledTimes(1);
  });

  it('sends an empty name as empty', async () => {
    open('?code=C');
    api.pairRedeem.mockResolvedValue({ device_token: 't' });
    await pair('   ');
    expect(api.pairRedeem).toHaveBeenCalledWith('C', '');
  });

  it('shows the refusal and keeps the form', async () => {
    const props = open('?code=USED');
    api.pairRedeem.mockRejectedValue(new ApiError(422, '{"detail":"that pairing code was already used"}'));
    await pair('phone');
    expect(toasts()).toEqual(['that pairing code was already used']);
    screen.getByLabelText('Name this device');
    expect(readToken()).toBe('');
    expect(props.onPaired).not.toHaveBeenCalled();
  });
});

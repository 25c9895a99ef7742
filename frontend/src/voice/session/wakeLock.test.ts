import { describe, expect, it, vi } from 'vitest';
import { createScreenWakeLock } from './wakeLock';

function rig() {
  const requests: { resolve: (lock: WakeLockSentinel) => void; reject: (error: Error) => void }[] = [];
  const wakeLock = {
    request: vi.fn(
      () => new Promise<WakeLockSentinel>((resolve, reject) => requests.push({ resolve, reject })),
    ),
  };
  const doc = Object.assign(new EventTarget(), { visibilityState: 'visible' as DocumentVisibilityState });
  const lock = () => {
    const sentinel = { released: false, release: vi.fn(async () => void (sentinel.released = true)) };
    return sentinel;
  };
  const lockOf = (sentinel: ReturnType<typeof lock>) => sentinel as unknown as WakeLockSentinel;
  const screen = createScreenWakeLock({ wakeLock: wakeLock as unknown as WakeLock, document: doc as unknown as Document });
  const becomeVisible = () => doc.dispatchEvent(new Event('visibilitychange'));
  return { screen, wakeLock, requests, lock, lockOf, doc, becomeVisible };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('ScreenWakeLock', () => {
  it('is not requested when not wanted, and not twice while active', async () => {
    const r = rig();
    r.screen.acquire(() => false);
    expect(r.wakeLock.request).not.toHaveBeenCalled();
    r.screen.acquire(() => true);
    r.screen.acquire(() => true);
    expect(r.wakeLock.request).toHaveBeenCalledTimes(1);
    expect(r.wakeLock.request).toHaveBeenCalledWith('screen');
  });

  it('asks again when the page is visible again after the browser let the lock go', async () => {
    const r = rig();
    let wanted = true;
    r.screen.acquire(() => wanted);
    const first = r.lock();
    r.requests[0].resolve(r.lockOf(first));
    await settle();
    r.becomeVisible();
    expect(r.wakeLock.request).toHaveBeenCalledTimes(1);
    first.released = true;
    r.becomeVisible();
    expect(r.wakeLock.request).toHaveBeenCalledTimes(2);
    r.requests[1].reject(new Error('NotAllowedError'));
    await settle();
    wanted = false;
    r.becomeVisible();
    expect(r.wakeLock.request).toHaveBeenCalledTimes(2);
  });

  it('releases a held lock, and at once a lock granted after the release', async () => {
    const r = rig();
    r.screen.acquire(() => true);
    const held = r.lock();
    r.requests[0].resolve(r.lockOf(held));
    await settle();
    r.screen.release();
    expect(held.release).toHaveBeenCalled();
    r.becomeVisible();
    expect(r.wakeLock.request).toHaveBeenCalledTimes(1);

    r.screen.acquire(() => true);
    r.screen.release();
    const late = r.lock();
    r.requests[1].resolve(r.lockOf(late));
    await settle();
    expect(late.release).toHaveBeenCalled();
  });
});

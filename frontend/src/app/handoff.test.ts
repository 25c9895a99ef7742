import { afterEach, describe, expect, it, vi } from 'vitest';
import { HANDOFF_EVENT, whenHandedOver } from './handoff';

afterEach(() => {
  delete window.__CORVELA_HANDOFF_PENDING__;
  delete window.__CORVELA_API_BASE__;
});

describe('the start of a board loaded before the hand-off', () => {
  it.each([
    ['in a browser', undefined, undefined, true],
    ['in the shell, with the values there (a reload)', true, 'http://127.0.0.1:8710', true],
    ['in the shell, before the hand-off', true, undefined, false],
    ['a marker that is not the shell\'s', 'yes', undefined, true],
  ])('%s', (_, pending, base, startsAtOnce) => {
    window.__CORVELA_HANDOFF_PENDING__ = pending;
    window.__CORVELA_API_BASE__ = base;
    const start = vi.fn();
    whenHandedOver(start);
    expect(start).toHaveBeenCalledTimes(startsAtOnce ? 1 : 0);
    window.dispatchEvent(new Event(HANDOFF_EVENT));
    window.dispatchEvent(new Event(HANDOFF_EVENT));
    expect(start).toHaveBeenCalledTimes(1);
  });

  it('reads the values only once they are handed over', () => {
    window.__CORVELA_HANDOFF_PENDING__ = true;
    const seen: unknown[] = [];
    whenHandedOver(() => seen.push(window.__CORVELA_API_BASE__));
    window.__CORVELA_API_BASE__ = 'http://127.0.0.1:41234';
    window.dispatchEvent(new Event(HANDOFF_EVENT));
    expect(seen).toEqual(['http://127.0.0.1:41234']);
  });
});

import { act, cleanup, render } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle, toasts } from '../shared/testing/render';
import { useToasts, type Toasts } from '../shared/useToasts';
import { AppFrame } from './AppFrame';
import { MessageHost } from './MessageHost';

/** Hands the toasts of the frame to the test. */
function Grab({ into }: { into: (toasts: Toasts) => void }) {
  const value = useToasts();
  useEffect(() => {
    into(value);
  }, [value, into]);
  return null;
}

function mount(loadHost: () => Promise<typeof MessageHost>) {
  let api: Toasts | null = null;
  render(
    <AppFrame loadHost={loadHost}>
      <Grab into={(value) => (api = value)} />
    </AppFrame>,
  );
  return () => api!;
}

// Unmounted, not only emptied: a toast's closing timer would otherwise render
// into a tree that outlives the test file's page.
afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
});

describe('the app frame’s toasts', () => {
  it('loads the message host once and shows the toasts raised meanwhile, in order', async () => {
    let release: () => void = () => undefined;
    const loadHost = vi.fn(() => new Promise<typeof MessageHost>((resolve) => (release = () => resolve(MessageHost))));
    const api = mount(loadHost);
    act(() => {
      api().error('ticket not found');
      api().failure(new Error('connection refused'));
    });
    expect(toasts()).toEqual([]);
    await act(async () => release());
    await settle();
    act(() => api().success('saved'));
    await settle();
    expect(toasts()).toEqual(['ticket not found', 'connection refused', 'saved']);
    expect(loadHost).toHaveBeenCalledTimes(1);
  });

  it('keeps toasts waiting when the host fails to load and tries again with the next toast', async () => {
    const loadHost = vi.fn().mockRejectedValueOnce(new Error('offline')).mockResolvedValue(MessageHost);
    const api = mount(loadHost);
    act(() => api().error('first'));
    await settle();
    expect(toasts()).toEqual([]);
    act(() => api().error('second'));
    await settle();
    await settle();
    expect(toasts()).toEqual(['first', 'second']);
    expect(loadHost).toHaveBeenCalledTimes(2);
  });

  it('replaces a toast of the same key instead of stacking it', async () => {
    const api = mount(() => Promise.resolve(MessageHost));
    act(() => api().success('saving', 'save'));
    await settle();
    act(() => api().success('saved', 'save'));
    await settle();
    expect(toasts()).toEqual(['saved']);
  });
});

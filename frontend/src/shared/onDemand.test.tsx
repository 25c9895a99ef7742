import { act, fireEvent, screen } from '@testing-library/react';
import { Component, type ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { renderInApp, settle } from './testing/render';
import { onDemand } from './onDemand';

function Screen({ name }: { name: string }) {
  return <p>screen {name}</p>;
}

/** A load that the test settles by hand. */
function deferredLoad() {
  const attempts: { resolve: () => void; reject: (error: Error) => void }[] = [];
  const load = vi.fn(
    () =>
      new Promise<typeof Screen>((resolve, reject) => {
        attempts.push({ resolve: () => resolve(Screen), reject });
      }),
  );
  return { load, attempts };
}

class Outer extends Component<{ children: ReactNode }, { caught: string | null }> {
  state = { caught: null as string | null };
  static getDerivedStateFromError(error: Error) {
    return { caught: error.message };
  }
  render() {
    return this.state.caught === null ? this.props.children : <p>outer caught {this.state.caught}</p>;
  }
}

describe('a screen loaded on demand', () => {
  it('shows its fallback while loading, then the screen with its props', async () => {
    const { load, attempts } = deferredLoad();
    const part = onDemand(load, { fallback: ({ name }: { name: string }) => <p>waiting for {name}</p> });
    renderInApp(<part.Component name="stats" />);
    screen.getByText('waiting for stats');
    await act(async () => attempts[0].resolve());
    screen.getByText('screen stats');
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('offers a retry when its chunk fails, and a retry loads it again', async () => {
    const { load, attempts } = deferredLoad();
    const part = onDemand(load);
    renderInApp(<part.Component name="voice" />);
    await act(async () => attempts[0].reject(new Error('Failed to fetch dynamically imported module')));
    expect(screen.getByRole('alert').textContent).toContain('could not be loaded');
    expect(screen.queryByText('screen voice')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await settle();
    expect(load).toHaveBeenCalledTimes(2);
    await act(async () => attempts[1].resolve());
    screen.getByText('screen voice');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('leaves a fault of the loaded screen to the boundaries above it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const Broken = () => {
      throw new Error('render fault');
    };
    const part = onDemand<object>(() => Promise.resolve(Broken));
    renderInApp(
      <Outer>
        <part.Component />
      </Outer>,
    );
    await settle();
    screen.getByText('outer caught render fault');
    expect(screen.queryByRole('button', { name: 'Retry' })).toBeNull();
    vi.mocked(console.error).mockRestore();
  });

  it('preloads once, never rejects, and a failed preload is asked for again on render', async () => {
    const { load, attempts } = deferredLoad();
    const part = onDemand(load);
    const first = part.preload();
    void part.preload();
    expect(load).toHaveBeenCalledTimes(1);
    attempts[0].reject(new Error('offline'));
    await expect(first).resolves.toBeUndefined();

    renderInApp(<part.Component name="drawer" />);
    await settle();
    expect(load).toHaveBeenCalledTimes(2);
    await act(async () => attempts[1].resolve());
    screen.getByText('screen drawer');
  });
});

// Screens and pop-ups that load with their own script chunk the first time they
// are shown, so the board's first screen carries none of them. A chunk that
// fails to arrive (a phone on a flaky network, a build replaced under an open
// page) shows a retry in place of the screen rather than blanking the board.
// Each part renders inside the app's theme, which loads with the first of them.
import { Component, lazy, Suspense, type ComponentType, type ReactNode } from 'react';
import { themed } from './theme';
import './onDemand.css';

export interface OnDemand<P> {
  /** The component; until its chunk is loaded it shows the fallback (for these props). */
  Component: ComponentType<P>;
  /** Starts fetching the chunk without rendering anything; never rejects. */
  preload(): Promise<unknown>;
}

/** A chunk that did not load, as opposed to a fault of the screen it holds. */
class LoadError extends Error {}

/**
 * A component whose module loads on first render. A failed load is not kept:
 * after a retry the module is asked for again.
 */
export function onDemand<P extends object>(
  load: () => Promise<ComponentType<P>>,
  { fallback = null }: { fallback?: ReactNode | ((props: P) => ReactNode) } = {},
): OnDemand<P> {
  let pending: Promise<ComponentType<P>> | null = null;
  const loadThemed = themed(load);
  const fetchOnce = () => {
    pending ??= loadThemed().catch((error: unknown) => {
      pending = null;
      throw new LoadError(String(error), { cause: error });
    });
    return pending;
  };
  const fresh = (): ComponentType<P> =>
    lazy(() => fetchOnce().then((loaded) => ({ default: loaded }))) as unknown as ComponentType<P>;
  let current = fresh();
  function Loaded(props: P) {
    const Current = current;
    return <Current {...props} />;
  }
  function OnDemandComponent(props: P) {
    return (
      <LoadBoundary
        onRetry={() => {
          current = fresh();
        }}
      >
        <Suspense fallback={typeof fallback === 'function' ? fallback(props) : fallback}>
          <Loaded {...props} />
        </Suspense>
      </LoadBoundary>
    );
  }
  return { Component: OnDemandComponent, preload: () => fetchOnce().catch(() => undefined) };
}

interface LoadBoundaryProps {
  onRetry: () => void;
  children: ReactNode;
}

/** Catches a chunk that failed to load below it and offers to load it again. */
class LoadBoundary extends Component<LoadBoundaryProps, { error: unknown }> {
  state = { error: null as unknown };

  static getDerivedStateFromError(error: unknown) {
    return { error };
  }

  render() {
    const { error } = this.state;
    if (error === null) return this.props.children;
    // Faults of a loaded screen are not this boundary's to hide.
    if (!(error instanceof LoadError)) throw error;
    return (
      <div className="corvela-load-failed" role="alert">
        <span>this part of the board could not be loaded — check the connection and retry</span>
        <button
          type="button"
          className="corvela-retry"
          onClick={() => {
            this.props.onRetry();
            this.setState({ error: null });
          }}
        >
          Retry
        </button>
      </div>
    );
  }
}

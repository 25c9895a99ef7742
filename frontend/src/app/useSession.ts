// The session with the service as the whole board sees it: what the service
// offers (agents, feature flags), where setup stands, and whether the token was
// rejected; with the start-up redirects to pairing and setup, and the move to
// Settings when a request is refused for the token. What the service offers is
// read again once a token is accepted (what came before was asked without it)
// and when the page shows again after a while.
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  agents as fetchAgents,
  features as fetchFeatures,
  onboarding as fetchOnboarding,
  readToken,
  setUnauthorizedHandler,
  type Agent,
  type Check,
  type Features,
  type Onboarding,
} from '../api/client';
import { SESSION_REFRESH_MS } from '../shared/intervals';
import { useVisibleAgain } from '../shared/useVisibleAgain';
import type { Navigation } from './navigation';
import type { Tab } from './routes';

/** Paths that neither the missing-token nor the setup redirect leaves. */
const REDIRECT_FREE = ['/pair', '/setup', '/settings'];
/** Paths that a rejected token does not leave. */
const UNAUTHORIZED_FREE = ['/settings', '/pair'];

export interface Session {
  agents: Agent[];
  /** The service said PRDs are on. */
  prdsOn: boolean;
  /** The service said PRDs are off (not merely: it has not said yet). */
  prdsOff: boolean;
  tokenRejected: boolean;
  /** The failing required checks of setup; empty until the onboarding state is known. */
  blockers: Check[];
  bannerDismissed: boolean;
  dismissBanner(): void;
  /** A token was saved in Settings and the service took it. */
  tokenAccepted(): void;
  /** Pairing gave this browser a token. */
  paired(): void;
  /** The setup screen found these required checks failing. */
  blockersFound(blockers: Check[]): void;
  setupFinished(state: Onboarding): void;
}

/** `refresh` asks for the shared ticket list again, after the token or setup changed. */
export function useSession(tab: Tab, navigation: Navigation, refresh: () => void): Session {
  const [agents, setAgents] = useState<Agent[]>([]);
  const [features, setFeatures] = useState<Features | null>(null);
  const [onboarding, setOnboarding] = useState<Onboarding | null>(null);
  const [tokenRejected, setTokenRejected] = useState(false);
  const [bannerDismissed, setBannerDismissed] = useState(false);

  // Each load supersedes the ones before: an answer to an older one is dropped,
  // so a late reply to a request sent without a token cannot undo a newer one.
  const generation = useRef(0);
  const loadedAt = useRef(Number.NEGATIVE_INFINITY);
  const load = useCallback((onOnboarding?: (state: Onboarding) => void) => {
    const current = ++generation.current;
    const latest = () => current === generation.current;
    loadedAt.current = Date.now();
    fetchAgents().then((list) => latest() && setAgents(list), () => undefined);
    fetchFeatures().then(
      (flags) => latest() && setFeatures(flags),
      // Flags never known count as off; known ones outlive a failed re-read.
      () => latest() && setFeatures((known) => known ?? { prds: false }),
    );
    if (!readToken()) return;
    fetchOnboarding().then((state) => {
      if (!latest()) return;
      setOnboarding(state);
      onOnboarding?.(state);
    }, () => undefined);
  }, []);

  useEffect(() => {
    setUnauthorizedHandler(() => {
      setTokenRejected(true);
      if (!UNAUTHORIZED_FREE.includes(window.location.pathname)) navigation.goTab('settings');
    });
    if (!readToken() && !REDIRECT_FREE.includes(window.location.pathname)) navigation.goTab('pair');
    load((state) => {
      // The path as it is when the answer comes: the user may have moved on meanwhile.
      if (!state.completed_at && !REDIRECT_FREE.includes(window.location.pathname)) navigation.goTab('setup');
    });
    return () => setUnauthorizedHandler(null);
  }, [navigation, load]);

  useVisibleAgain(() => {
    if (Date.now() - loadedAt.current >= SESSION_REFRESH_MS) load();
  });

  const prdsOff = features !== null && !features.prds;
  useEffect(() => {
    if (tab === 'prds' && prdsOff) navigation.goTab('tasks');
  }, [tab, prdsOff, navigation]);

  const tokenAccepted = useCallback(() => {
    setTokenRejected(false);
    refresh();
    load();
  }, [refresh, load]);
  const paired = useCallback(() => {
    tokenAccepted();
    navigation.goTab('tasks');
  }, [tokenAccepted, navigation]);
  const blockersFound = useCallback((blockers: Check[]) => {
    setOnboarding((state) => (state ? { ...state, blockers } : state));
  }, []);
  const setupFinished = useCallback(
    (state: Onboarding) => {
      setOnboarding(state);
      setBannerDismissed(false);
      refresh();
      navigation.goTab('tasks');
    },
    [refresh, navigation],
  );
  const dismissBanner = useCallback(() => setBannerDismissed(true), []);

  return {
    agents,
    prdsOn: features?.prds === true,
    prdsOff,
    tokenRejected,
    blockers: onboarding?.blockers ?? [],
    bannerDismissed,
    dismissBanner,
    tokenAccepted,
    paired,
    blockersFound,
    setupFinished,
  };
}

// The root view: route, shared ticket list, start-up redirects, header,
// banners, and every screen mounted from here.
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from 'react';
import { App } from 'antd';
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
import { Board } from '../board/Board';
import { MergeConflictBanners } from '../board/MergeConflictBanners';
import { NewTicketDialog } from '../board/NewTicketDialog';
import { BlockerBanner } from './BlockerBanner';
import { Header } from './Header';
import type { Route } from './routes';
import { PairScreen } from './screens/PairScreen';
import { SettingsScreen } from './screens/SettingsScreen';
import { SetupScreen } from './screens/SetupScreen';
import { VoiceScreen } from './screens/VoiceScreen';
import { useRoute } from './useRoute';
import { useTicketList } from './useTicketList';

// Screens beyond the board load on demand, keeping the first script small.
const PrdScreen = lazy(() => import('../prds/PrdScreen').then((module) => ({ default: module.PrdScreen })));
const StatsScreen = lazy(() => import('../stats/StatsScreen').then((module) => ({ default: module.StatsScreen })));
const TicketDrawer = lazy(() => import('../ticket/TicketDrawer').then((module) => ({ default: module.TicketDrawer })));

/** Paths that neither the missing-token nor the setup redirect leaves. */
const REDIRECT_FREE = ['/pair', '/setup', '/settings'];
/** Paths that a rejected token does not leave. */
const UNAUTHORIZED_FREE = ['/settings', '/pair'];

/** The toast for a path that names an item by something other than a number. */
export function unknownIdMessage(route: Route): string {
  return `${route.tab === 'prds' && route.openId === null ? 'PRD' : 'ticket'} not found`;
}

export function AppRoot() {
  const { message } = App.useApp();
  const { route, navigation } = useRoute();
  const dragging = useRef(false);
  const { tickets, refresh } = useTicketList(() => dragging.current);
  const [agentList, setAgentList] = useState<Agent[]>([]);
  const [featureFlags, setFeatureFlags] = useState<Features | null>(null);
  const [onboardingState, setOnboardingState] = useState<Onboarding | null>(null);
  const [tokenRejected, setTokenRejected] = useState(false);
  const [closedShown, setClosedShown] = useState(false);
  const [newTicketOpen, setNewTicketOpen] = useState(false);
  const [bannerDismissed, setBannerDismissed] = useState(false);

  useEffect(() => {
    fetchAgents().then(setAgentList, () => undefined);
    fetchFeatures().then(setFeatureFlags, () => setFeatureFlags({ prds: false }));
    setUnauthorizedHandler(() => {
      setTokenRejected(true);
      if (!UNAUTHORIZED_FREE.includes(window.location.pathname)) navigation.goTab('settings');
    });
    if (!readToken()) {
      if (!REDIRECT_FREE.includes(window.location.pathname)) navigation.goTab('pair');
    } else {
      fetchOnboarding().then((state) => {
        setOnboardingState(state);
        if (!state.completed_at && !REDIRECT_FREE.includes(window.location.pathname)) navigation.goTab('setup');
      }, () => undefined);
    }
    return () => setUnauthorizedHandler(null);
  }, [navigation]);

  const prdsOff = featureFlags !== null && !featureFlags.prds;
  useEffect(() => {
    if (route.tab === 'prds' && prdsOff) navigation.goTab('tasks');
  }, [route.tab, prdsOff, navigation]);

  useEffect(() => {
    if (route.unknownId) message.error(unknownIdMessage(route));
  }, [route, message]);

  const onDragging = useCallback((value: boolean) => {
    dragging.current = value;
  }, []);
  const onTokenAccepted = useCallback(() => {
    setTokenRejected(false);
    refresh();
  }, [refresh]);
  const onBlockers = useCallback((blockers: Check[]) => {
    setOnboardingState((state) => (state ? { ...state, blockers } : state));
  }, []);
  const onSetupFinished = useCallback(
    (state: Onboarding) => {
      setOnboardingState(state);
      setBannerDismissed(false);
      refresh();
      navigation.goTab('tasks');
    },
    [refresh, navigation],
  );
  const onCreated = useCallback(() => {
    setNewTicketOpen(false);
    refresh();
  }, [refresh]);

  const blockers = onboardingState?.blockers ?? [];
  const showBanner = route.tab !== 'setup' && blockers.length > 0 && !bannerDismissed;

  let screen;
  switch (route.tab) {
    case 'tasks':
      screen = (
        <>
          <MergeConflictBanners tickets={tickets} />
          <Board
            tickets={tickets}
            closedShown={closedShown}
            onSelect={navigation.openTicket}
            onChanged={refresh}
            onDragging={onDragging}
          />
        </>
      );
      break;
    case 'prds':
      screen = prdsOff ? null : (
        <PrdScreen
          openId={route.openId}
          prdTab={route.prdTab ?? 'doc'}
          tickets={tickets}
          openPrd={navigation.openPrd}
          closePrd={navigation.closePrd}
          goPrdTab={navigation.goPrdTab}
          openPrdTicket={navigation.openPrdTicket}
          onChanged={refresh}
        />
      );
      break;
    case 'voice':
      screen = <VoiceScreen />;
      break;
    case 'stats':
      screen = <StatsScreen active />;
      break;
    case 'settings':
      screen = <SettingsScreen tokenRejected={tokenRejected} onTokenSaved={onTokenAccepted} />;
      break;
    case 'pair':
      screen = (
        <PairScreen
          onPaired={() => {
            onTokenAccepted();
            navigation.goTab('tasks');
          }}
          onOpenSettings={() => navigation.goTab('settings')}
        />
      );
      break;
    case 'setup':
      screen = <SetupScreen onBlockers={onBlockers} onFinished={onSetupFinished} />;
      break;
  }

  const drawerTicket = route.tab === 'tasks' ? route.openId : route.tab === 'prds' ? route.prdTicketId : null;
  return (
    <div className="corvela-app">
      <Header
        tab={route.tab}
        prdsOn={featureFlags?.prds === true}
        tokenRejected={tokenRejected}
        hasBlockers={blockers.length > 0}
        closedShown={closedShown}
        onClosedShown={setClosedShown}
        onNewTicket={() => setNewTicketOpen(true)}
        goTab={navigation.goTab}
      />
      <main className="corvela-content">
        {showBanner && (
          <BlockerBanner
            blockers={blockers}
            onOpenSetup={() => navigation.goTab('setup')}
            onClose={() => setBannerDismissed(true)}
          />
        )}
        <Suspense fallback={null}>{screen}</Suspense>
      </main>
      <NewTicketDialog
        open={newTicketOpen}
        agents={agentList}
        onClose={() => setNewTicketOpen(false)}
        onCreated={onCreated}
      />
      <Suspense fallback={null}>
        <TicketDrawer
          ticketId={drawerTicket}
          tickets={tickets}
          agents={agentList}
          onClose={route.tab === 'prds' ? navigation.closePrdTicket : navigation.closeTicket}
          onChanged={refresh}
        />
      </Suspense>
    </div>
  );
}

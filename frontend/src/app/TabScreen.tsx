// The screen of the current tab, with what each screen takes from the shell.
import { lazy } from 'react';
import type { TicketSummary } from '../api/client';
import { Board } from '../board/Board';
import { MergeConflictBanners } from '../board/MergeConflictBanners';
import type { Navigation } from './navigation';
import type { Route } from './routes';
import type { Session } from './useSession';

// Screens beyond the board load on demand, keeping the first script small.
const PrdScreen = lazy(() => import('../prds/PrdScreen').then((module) => ({ default: module.PrdScreen })));
const StatsScreen = lazy(() => import('../stats/StatsScreen').then((module) => ({ default: module.StatsScreen })));
const PairPage = lazy(() => import('../pairing/PairPage').then((module) => ({ default: module.PairPage })));
const SetupPage = lazy(() => import('../setup/SetupPage').then((module) => ({ default: module.SetupPage })));
const SettingsPage = lazy(() => import('../settings/SettingsPage').then((module) => ({ default: module.SettingsPage })));
// The voice page carries the microphone capture and its speech models: never in the first script.
const VoicePage = lazy(() => import('../voice/VoicePage').then((module) => ({ default: module.VoicePage })));

export interface TabScreenProps {
  route: Route;
  navigation: Navigation;
  session: Session;
  tickets: TicketSummary[];
  refresh: () => void;
  closedShown: boolean;
  onDragging: (dragging: boolean) => void;
}

export function TabScreen({ route, navigation, session, tickets, refresh, closedShown, onDragging }: TabScreenProps) {
  switch (route.tab) {
    case 'tasks':
      return (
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
    case 'prds':
      return session.prdsOff ? null : (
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
    case 'voice':
      return <VoicePage />;
    case 'stats':
      return <StatsScreen active />;
    case 'settings':
      return <SettingsPage authError={session.tokenRejected} onSaved={session.tokenAccepted} />;
    case 'pair':
      return <PairPage onPaired={session.paired} onOpenSettings={() => navigation.goTab('settings')} />;
    case 'setup':
      return <SetupPage onChecked={session.blockersFound} onDone={session.setupFinished} />;
  }
}

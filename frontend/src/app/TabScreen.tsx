// The screen of the current tab, with what each screen takes from the shell.
import type { TicketSummary } from '../api/client';
import { Board } from '../board/Board';
import { hasMergeConflicts } from '../board/mergeConflicts';
import type { PairPageProps } from '../pairing/PairPage';
import type { PrdScreenProps } from '../prds/PrdScreen';
import type { SettingsPageProps } from '../settings/SettingsPage';
import type { SetupPageProps } from '../setup/SetupPage';
import type { StatsScreenProps } from '../stats/StatsScreen';
import type { Navigation } from './navigation';
import { onDemand } from '../shared/onDemand';
import type { Route } from './routes';
import type { Session } from './useSession';

// Screens beyond the board load on demand, keeping the first script small.
const prdScreen = onDemand<PrdScreenProps>(() => import('../prds/PrdScreen').then((module) => module.PrdScreen));
const statsScreen = onDemand<StatsScreenProps>(() => import('../stats/StatsScreen').then((module) => module.StatsScreen));
const pairPage = onDemand<PairPageProps>(() => import('../pairing/PairPage').then((module) => module.PairPage));
const setupPage = onDemand<SetupPageProps>(() => import('../setup/SetupPage').then((module) => module.SetupPage));
const settingsPage = onDemand<SettingsPageProps>(() =>
  import('../settings/SettingsPage').then((module) => module.SettingsPage),
);
// The voice page carries the microphone capture and its speech models: never in the first script.
const voicePage = onDemand<object>(() => import('../voice/ui/VoicePage').then((module) => module.VoicePage));
// The merge-conflict banners show only now and then, and never hold up the board:
// their chunk is asked for only once a ticket has something for them to say.
const mergeConflictBanners = onDemand<{ tickets: TicketSummary[] }>(() =>
  import('../board/MergeConflictBanners').then((module) => module.MergeConflictBanners),
);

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
          {hasMergeConflicts(tickets) && <mergeConflictBanners.Component tickets={tickets} />}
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
        <prdScreen.Component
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
      return <voicePage.Component />;
    case 'stats':
      return <statsScreen.Component active />;
    case 'settings':
      return <settingsPage.Component authError={session.tokenRejected} onSaved={session.tokenAccepted} />;
    case 'pair':
      return <pairPage.Component onPaired={session.paired} onOpenSettings={() => navigation.goTab('settings')} />;
    case 'setup':
      return (
        <setupPage.Component
          onChecked={session.blockersFound}
          onDone={session.setupFinished}
          onOpenSettings={() => navigation.goTab('settings')}
        />
      );
  }
}

// The root view's layout: the header, the blocker banner, the screen of the
// current tab, and the New ticket dialog and ticket drawer over every tab.
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from 'react';
import { NewTicketDialog } from '../board/NewTicketDialog';
import { useToasts } from '../shared/useToasts';
import { BlockerBanner } from './BlockerBanner';
import { Header } from './Header';
import { unknownIdMessage } from './routes';
import { TabScreen } from './TabScreen';
import { useRoute } from './useRoute';
import { useSession } from './useSession';
import { useTicketList } from './useTicketList';

const TicketDrawer = lazy(() => import('../ticket/TicketDrawer').then((module) => ({ default: module.TicketDrawer })));

export function AppRoot() {
  const toasts = useToasts();
  const { route, navigation } = useRoute();
  const dragging = useRef(false);
  const { tickets, refresh } = useTicketList(() => dragging.current);
  const session = useSession(route.tab, navigation, refresh);
  const [closedShown, setClosedShown] = useState(false);
  const [newTicketOpen, setNewTicketOpen] = useState(false);

  useEffect(() => {
    if (route.unknownId) toasts.error(unknownIdMessage(route));
  }, [route, toasts]);

  const onDragging = useCallback((value: boolean) => {
    dragging.current = value;
  }, []);
  const onCreated = useCallback(() => {
    setNewTicketOpen(false);
    refresh();
  }, [refresh]);

  const { blockers } = session;
  const showBanner = route.tab !== 'setup' && blockers.length > 0 && !session.bannerDismissed;
  const drawerTicket = route.tab === 'tasks' ? route.openId : route.tab === 'prds' ? route.prdTicketId : null;
  return (
    <div className="corvela-app">
      <Header
        tab={route.tab}
        prdsOn={session.prdsOn}
        tokenRejected={session.tokenRejected}
        hasBlockers={blockers.length > 0}
        closedShown={closedShown}
        onClosedShown={setClosedShown}
        onNewTicket={() => setNewTicketOpen(true)}
        goTab={navigation.goTab}
      />
      <main className="corvela-content">
        {showBanner && (
          <BlockerBanner blockers={blockers} onOpenSetup={() => navigation.goTab('setup')} onClose={session.dismissBanner} />
        )}
        <Suspense fallback={null}>
          <TabScreen
            route={route}
            navigation={navigation}
            session={session}
            tickets={tickets}
            refresh={refresh}
            closedShown={closedShown}
            onDragging={onDragging}
          />
        </Suspense>
      </main>
      <NewTicketDialog
        open={newTicketOpen}
        agents={session.agents}
        onClose={() => setNewTicketOpen(false)}
        onCreated={onCreated}
      />
      <Suspense fallback={null}>
        <TicketDrawer
          ticketId={drawerTicket}
          tickets={tickets}
          agents={session.agents}
          onClose={route.tab === 'prds' ? navigation.closePrdTicket : navigation.closeTicket}
          onChanged={refresh}
        />
      </Suspense>
    </div>
  );
}

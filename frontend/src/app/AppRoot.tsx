// The root view's layout: the header, the blocker banner, the screen of the
// current tab, and the New ticket dialog and ticket drawer over every tab.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { NewTicketDialogProps } from '../board/NewTicketDialog';
import { onDemand } from '../shared/onDemand';
import { useToasts } from '../shared/useToasts';
import { whenQuiet } from '../shared/whenQuiet';
import type { TicketDrawerProps } from '../ticket/TicketDrawer';
import type { BlockerBannerProps } from './BlockerBanner';
import { Header, moreMenu } from './Header';
import { unknownIdMessage } from './routes';
import { TabScreen } from './TabScreen';
import { useRoute } from './useRoute';
import { useSession } from './useSession';
import { useTicketList } from './useTicketList';

// Pop-ups and banners are not part of the first screen: each loads when first shown.
const ticketDrawer = onDemand<TicketDrawerProps>(() =>
  import('../ticket/TicketDrawer').then((module) => module.TicketDrawer),
);
const newTicketDialog = onDemand<NewTicketDialogProps>(() =>
  import('../board/NewTicketDialog').then((module) => module.NewTicketDialog),
);
const blockerBanner = onDemand<BlockerBannerProps>(() =>
  import('./BlockerBanner').then((module) => module.BlockerBanner),
);

/** What a user of the board reaches for first, fetched once the board shows its tickets. */
const LIKELY_NEXT = [ticketDrawer, newTicketDialog, moreMenu];

export function AppRoot() {
  const toasts = useToasts();
  const { route, navigation } = useRoute();
  const dragging = useRef(false);
  const { tickets, refresh } = useTicketList(() => dragging.current);
  const session = useSession(route.tab, navigation, refresh);
  const [closedShown, setClosedShown] = useState(false);
  const [newTicketOpen, setNewTicketOpen] = useState(false);
  const [newTicketUsed, setNewTicketUsed] = useState(false);
  const [drawerUsed, setDrawerUsed] = useState(false);
  const preloaded = useRef(false);

  useEffect(() => {
    if (route.unknownId) toasts.error(unknownIdMessage(route));
  }, [route, toasts]);

  useEffect(() => {
    if (preloaded.current || tickets.length === 0) return;
    preloaded.current = true;
    whenQuiet(() => LIKELY_NEXT.forEach((part) => void part.preload()));
  }, [tickets]);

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
  // Once mounted, the drawer and the dialog stay: they animate their closing.
  if (drawerTicket !== null && !drawerUsed) setDrawerUsed(true);
  return (
    <div className="corvela-app">
      <Header
        tab={route.tab}
        prdsOn={session.prdsOn}
        tokenRejected={session.tokenRejected}
        hasBlockers={blockers.length > 0}
        closedShown={closedShown}
        onClosedShown={setClosedShown}
        onNewTicket={() => {
          setNewTicketUsed(true);
          setNewTicketOpen(true);
        }}
        goTab={navigation.goTab}
      />
      <main className="corvela-content">
        {showBanner && (
          <blockerBanner.Component
            blockers={blockers}
            onOpenSetup={() => navigation.goTab('setup')}
            onClose={session.dismissBanner}
          />
        )}
        <TabScreen
          route={route}
          navigation={navigation}
          session={session}
          tickets={tickets}
          refresh={refresh}
          closedShown={closedShown}
          onDragging={onDragging}
        />
      </main>
      {newTicketUsed && (
        <newTicketDialog.Component
          open={newTicketOpen}
          agents={session.agents}
          onClose={() => setNewTicketOpen(false)}
          onCreated={onCreated}
        />
      )}
      {drawerUsed && (
        <ticketDrawer.Component
          ticketId={drawerTicket}
          tickets={tickets}
          agents={session.agents}
          onClose={route.tab === 'prds' ? navigation.closePrdTicket : navigation.closeTicket}
          onChanged={refresh}
        />
      )}
    </div>
  );
}

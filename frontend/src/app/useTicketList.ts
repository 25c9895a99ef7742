// The shared ticket list: fetched at once, then on a fixed interval on every
// tab. A refresh is skipped while a card is dragged, a failed one keeps the
// list that is shown, and an answer older than one already shown is dropped.
// Each poll names the list it shows by its entity tag, so while nothing
// changed the service answers 304 with no body and the poll costs next to nothing.
import { useCallback, useRef, useState } from 'react';
import type { TicketSummary } from '../api/client';
import { TICKET_LIST_POLL_MS } from '../shared/intervals';
import { pageTimers, usePoll, type Timers } from '../shared/usePoll';
import { firstTicketsFetch, type FetchList } from './firstTickets';
import { mergeTickets } from './ticketList';

export function useTicketList(
  paused: () => boolean,
  {
    timers = pageTimers,
    fetchList = firstTicketsFetch,
  }: { timers?: Timers; fetchList?: FetchList } = {},
) {
  const [tickets, setTickets] = useState<TicketSummary[]>([]);
  const pausedRef = useRef(paused);
  pausedRef.current = paused;
  const last = useRef<{ sent: number; shown: number; etag: string | null }>({ sent: 0, shown: 0, etag: null });

  const refresh = useCallback(() => {
    if (pausedRef.current()) return;
    const seq = ++last.current.sent;
    const asked = last.current.etag;
    fetchList(asked)
      .then((answer) => {
        if (seq < last.current.shown || pausedRef.current()) return;
        if (answer === null) {
          // A 304 vouches only for the list it was asked about; a newer one may be shown by now.
          if (asked === last.current.etag) last.current.shown = seq;
          return;
        }
        last.current.shown = seq;
        last.current.etag = answer.etag;
        setTickets((previous) => mergeTickets(previous, answer.tickets));
      })
      .catch(() => undefined);
  }, [fetchList]);

  usePoll(refresh, TICKET_LIST_POLL_MS, { timers });

  return { tickets, refresh };
}

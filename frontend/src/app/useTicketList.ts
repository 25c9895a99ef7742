// The shared ticket list: fetched at once, then on a fixed interval on every
// tab. A refresh is skipped while a card is dragged, a failed one keeps the
// list that is shown, and an answer older than one already shown is dropped.
// An answer identical to the last one is not even parsed, so the usual poll
// of an unchanged board costs next to nothing.
import { useCallback, useRef, useState } from 'react';
import { apiText, type TicketSummary } from '../api/client';
import { TICKET_LIST_POLL_MS } from '../shared/intervals';
import { pageTimers, usePoll } from '../shared/usePoll';
import { mergeTickets } from './ticketList';

/** The raw `listTickets` answer. */
const fetchTicketsText = () => apiText('/api/tickets');

export function useTicketList(
  paused: () => boolean,
  { timers = pageTimers, fetchText = fetchTicketsText } = {},
) {
  const [tickets, setTickets] = useState<TicketSummary[]>([]);
  const pausedRef = useRef(paused);
  pausedRef.current = paused;
  const last = useRef({ sent: 0, shown: 0, text: '' });

  const refresh = useCallback(() => {
    if (pausedRef.current()) return;
    const seq = ++last.current.sent;
    fetchText()
      .then((text) => {
        if (seq < last.current.shown || pausedRef.current()) return;
        last.current.shown = seq;
        if (text === last.current.text) return;
        const next = JSON.parse(text) as TicketSummary[];
        last.current.text = text;
        setTickets((previous) => mergeTickets(previous, next));
      })
      .catch(() => undefined);
  }, [fetchText]);

  usePoll(refresh, TICKET_LIST_POLL_MS, { timers });

  return { tickets, refresh };
}

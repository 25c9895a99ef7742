// The shared ticket list: fetched at once, then on a fixed interval on every
// tab. A refresh is skipped while a card is dragged, a failed one keeps the
// list that is shown, and an answer older than one already shown is dropped.
// An answer identical to the last one is not even parsed, so the usual poll
// of an unchanged board costs next to nothing.
import { useCallback, useEffect, useRef, useState } from 'react';
import { apiText, type TicketSummary } from '../api/client';
import { mergeTickets } from './ticketList';

export const TICKET_POLL_MS = 3000;

export interface Timers {
  setInterval(callback: () => void, ms: number): number;
  clearInterval(handle: number): void;
}

const windowTimers: Timers = {
  setInterval: (callback, ms) => window.setInterval(callback, ms),
  clearInterval: (handle) => window.clearInterval(handle),
};

/** The raw `listTickets` answer. */
const fetchTicketsText = () => apiText('/api/tickets');

export function useTicketList(
  paused: () => boolean,
  { intervalMs = TICKET_POLL_MS, timers = windowTimers, fetchText = fetchTicketsText } = {},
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

  useEffect(() => {
    refresh();
    const handle = timers.setInterval(refresh, intervalMs);
    return () => timers.clearInterval(handle);
  }, [refresh, timers, intervalMs]);

  return { tickets, refresh };
}

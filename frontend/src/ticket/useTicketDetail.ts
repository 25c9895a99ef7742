import { useEffect, useRef, useState } from 'react';
import { ApiError, getTicket, type TicketDetail } from '../api/client';
import { TICKET_POLL_MS } from '../shared/intervals';
import { usePoll } from '../shared/usePoll';
import { useToasts } from '../shared/useToasts';

export interface TicketDetailState {
  ticket: TicketDetail | null;
  /** The dependency selection; filled from a ticket once, then left to the user. */
  dependencies: number[];
  setDependencies: (ids: number[]) => void;
  reload: () => void;
  /** Merges a field save's answer, making any load already in flight stale. */
  applySaved: (updated: TicketDetail) => void;
  markGone: (id: number) => void;
}

/**
 * Loads the named ticket at once and every 3 s. A field save raises the save
 * generation, and a load that started before it is dropped: its answer may
 * predate the save and would put the old value back on screen.
 */
export function useTicketDetail(ticketId: number | null, onClose: () => void): TicketDetailState {
  const toasts = useToasts();
  const [ticket, setTicket] = useState<TicketDetail | null>(null);
  const [dependencies, setDependencies] = useState<number[]>([]);
  // These three outlive any one ticket: a gone ticket is never asked for
  // again, and reopening a ticket keeps an unsaved dependency selection.
  const goneId = useRef<number | null>(null);
  const dependenciesFrom = useRef<number | null>(null);
  const generation = useRef(0);
  const shownId = useRef(ticketId);
  shownId.current = ticketId;
  const close = useRef(onClose);
  close.current = onClose;

  const load = (id: number) => {
    if (id === goneId.current) return;
    const startedAt = generation.current;
    getTicket(id).then(
      (answer) => {
        if (generation.current !== startedAt || shownId.current !== id) return;
        setTicket(answer);
        if (answer.id !== dependenciesFrom.current) {
          dependenciesFrom.current = answer.id;
          setDependencies(answer.depends_on.map((d) => d.id));
        }
      },
      (error: unknown) => {
        if (!(error instanceof ApiError) || error.status !== 404 || goneId.current === id) return;
        goneId.current = id;
        toasts.failure(error);
        if (shownId.current === id) close.current();
      },
    );
  };

  useEffect(() => {
    setTicket(null);
  }, [ticketId]);

  usePoll(
    () => {
      if (ticketId !== null) load(ticketId);
    },
    TICKET_POLL_MS,
    { active: ticketId !== null, restartOn: [ticketId] },
  );

  return {
    ticket,
    dependencies,
    setDependencies,
    reload: () => {
      if (shownId.current !== null) load(shownId.current);
    },
    applySaved: (updated) => {
      generation.current += 1;
      setTicket((current) => (current && current.id === updated.id ? { ...current, ...updated } : current));
    },
    markGone: (id) => {
      goneId.current = id;
    },
  };
}

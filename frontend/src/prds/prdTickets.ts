import type { TicketSummary } from '../api/client';

/** The tickets cut from a PRD, by ascending id. */
export function prdTickets(tickets: TicketSummary[], prdId: number): TicketSummary[] {
  return tickets.filter((t) => t.prd_id === prdId).sort((a, b) => a.id - b.id);
}

import type { Agent, TicketSummary } from '../api/client';

export interface TicketDrawerProps {
  ticketId: number | null;
  tickets: TicketSummary[];
  agents: Agent[];
  onClose: () => void;
  onChanged: () => void;
}

export function TicketDrawer(_props: TicketDrawerProps) {
  return null;
}

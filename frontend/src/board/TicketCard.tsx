import type { TicketSummary } from '../api/client';

export interface TicketCardProps {
  ticket: TicketSummary;
  onSelect: (id: number) => void;
  onChanged: () => void;
  draggable?: boolean;
}

export function TicketCard({ ticket, onSelect }: TicketCardProps) {
  return <div onClick={() => onSelect(ticket.id)}>#{ticket.id} {ticket.title}</div>;
}

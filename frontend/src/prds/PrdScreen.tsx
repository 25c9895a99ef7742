import type { TicketSummary } from '../api/client';

export type PrdTab = 'doc' | 'tasks';

export interface PrdScreenProps {
  openId: number | null;
  prdTab: PrdTab;
  tickets: TicketSummary[];
  openPrd: (id: number) => void;
  closePrd: () => void;
  goPrdTab: (tab: PrdTab) => void;
  openPrdTicket: (id: number) => void;
  onChanged: () => void;
}

export function PrdScreen(_props: PrdScreenProps) {
  return null;
}

import type { TicketSummary } from '../api/client';
import type { PrdTab } from '../app/routes';
import { Loading } from '../shared/Loading';
import { PrdList } from './PrdList';
import { PrdView } from './PrdView';
import { usePrds } from './usePrds';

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

export function PrdScreen({ openId, prdTab, tickets, openPrd, closePrd, goPrdTab, openPrdTicket, onChanged }: PrdScreenProps) {
  const { prds, detail, process } = usePrds(openId, closePrd);
  if (prds === null) return <Loading />;
  // The detail, with its document, stands in for the list element wherever the PRD is shown.
  const shown = prds.map((p) => (detail && detail.id === p.id ? detail : p));
  const open = openId === null ? undefined : shown.find((p) => p.id === openId);
  if (!open) return <PrdList prds={shown} tickets={tickets} openPrd={openPrd} />;
  return (
    <PrdView
      prd={open}
      prdTab={prdTab}
      tickets={tickets}
      closePrd={closePrd}
      goPrdTab={goPrdTab}
      openPrdTicket={openPrdTicket}
      onChanged={onChanged}
      process={process}
    />
  );
}

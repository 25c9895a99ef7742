import { Card, Typography } from 'antd';
import type { Prd, TicketSummary } from '../api/client';
import { PrdStatusTag } from './PrdStatusTag';
import { prdTickets } from './prdTickets';

export interface PrdListProps {
  prds: Prd[];
  tickets: TicketSummary[];
  openPrd: (id: number) => void;
}

export function PrdList({ prds, tickets, openPrd }: PrdListProps) {
  if (prds.length === 0) {
    return (
      <div style={{ padding: 48, textAlign: 'center' }}>
        <Typography.Text type="secondary">
          No PRDs yet. Record one from a conversation with the <Typography.Text code>create_prd</Typography.Text> tool,
          then attach its tickets with <Typography.Text code>prd_id</Typography.Text>.
        </Typography.Text>
      </div>
    );
  }
  return (
    <div style={{ maxWidth: 1100, margin: '0 auto', display: 'flex', flexDirection: 'column', gap: 8 }}>
      {prds.map((prd) => {
        const count = prdTickets(tickets, prd.id).length;
        return (
          <Card key={prd.id} size="small" hoverable className="corvela-prd-card" onClick={() => openPrd(prd.id)}>
            <Typography.Text strong>
              #{prd.id} {prd.title}
            </Typography.Text>
            <div style={{ marginTop: 6 }}>
              <PrdStatusTag status={prd.status} />
              <Typography.Text type="secondary">{count === 1 ? '1 ticket' : `${count} tickets`}</Typography.Text>
            </div>
          </Card>
        );
      })}
    </div>
  );
}

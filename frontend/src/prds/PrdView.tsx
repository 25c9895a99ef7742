import { useState } from 'react';
import { Button, Tabs, Tooltip, Typography } from 'antd';
import { ArrowLeftOutlined } from '@ant-design/icons';
import type { Prd, TicketSummary } from '../api/client';
import type { PrdTab } from '../app/routes';
import { TicketCard } from '../board/TicketCard';
import { MarkdownView } from '../markdown/MarkdownView';
import { DisabledTooltip } from '../shared/DisabledTooltip';
import { PrdStatusTag } from './PrdStatusTag';
import { prdTickets } from './prdTickets';

export interface PrdViewProps {
  prd: Prd;
  prdTab: PrdTab;
  tickets: TicketSummary[];
  closePrd: () => void;
  goPrdTab: (tab: PrdTab) => void;
  openPrdTicket: (id: number) => void;
  onChanged: () => void;
  process: (id: number) => Promise<void>;
}

function ProcessButton({ prd, process }: Pick<PrdViewProps, 'prd' | 'process'>) {
  const [busy, setBusy] = useState(false);
  if (prd.status !== 'draft' && prd.status !== 'paused') return null;
  const start = async () => {
    setBusy(true);
    await process(prd.id);
    setBusy(false);
  };
  const button = (
    <Button size="small" type="primary" disabled={!prd.can_process} loading={busy} onClick={start}>
      Process
    </Button>
  );
  const reason = prd.chain_error || undefined;
  if (!prd.can_process) return <DisabledTooltip title={reason}>{button}</DisabledTooltip>;
  return <Tooltip title={reason}>{button}</Tooltip>;
}

function PrdDocument({ prd }: { prd: Prd }) {
  if (prd.body_missing) {
    return (
      <Typography.Text type="danger">
        The document file for this PRD is missing — the server could not read it.
      </Typography.Text>
    );
  }
  if (!prd.body.trim()) return <Typography.Text type="secondary">This PRD has no body.</Typography.Text>;
  return <MarkdownView text={prd.body} variant="md-doc" />;
}

export function PrdView({ prd, prdTab, tickets, closePrd, goPrdTab, openPrdTicket, onChanged, process }: PrdViewProps) {
  const own = prdTickets(tickets, prd.id);
  return (
    <div>
      <div style={{ display: 'flex', alignItems: 'center', gap: 12, flexWrap: 'wrap' }}>
        <Button size="small" icon={<ArrowLeftOutlined />} onClick={closePrd}>
          All PRDs
        </Button>
        <Typography.Title level={4} style={{ margin: 0 }}>
          #{prd.id} {prd.title}
        </Typography.Title>
        <PrdStatusTag status={prd.status} />
        <Typography.Text type="secondary">{prd.repo_path}</Typography.Text>
        <ProcessButton prd={prd} process={process} />
      </div>
      <Tabs
        activeKey={prdTab}
        onChange={(key) => goPrdTab(key as PrdTab)}
        items={[
          { key: 'doc', label: 'Document', children: <PrdDocument prd={prd} /> },
          {
            key: 'tasks',
            label: `Tickets (${own.length})`,
            children:
              own.length === 0 ? (
                <Typography.Text type="secondary">No tickets cut from this PRD yet.</Typography.Text>
              ) : (
                <div style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
                  {own.map((ticket) => (
                    <TicketCard
                      key={ticket.id}
                      ticket={ticket}
                      onSelect={openPrdTicket}
                      onChanged={onChanged}
                      draggable={false}
                    />
                  ))}
                </div>
              ),
          },
        ]}
      />
    </div>
  );
}

import { useState } from 'react';
import { Drawer, Tabs, Tag } from 'antd';
import type { Agent, TicketDetail, TicketSummary } from '../api/client';
import { Loading } from '../shared/Loading';
import { CommentsTab } from './CommentsTab';
import { DetailsTab } from './DetailsTab';
import { RunsTab } from './RunsTab';
import { useTicketActions } from './useTicketActions';
import { useTicketDetail, type TicketDetailState } from './useTicketDetail';

export interface TicketDrawerProps {
  ticketId: number | null;
  tickets: TicketSummary[];
  agents: Agent[];
  onClose: () => void;
  onChanged: () => void;
}

export function TicketDrawer({ ticketId, tickets, agents, onClose, onChanged }: TicketDrawerProps) {
  const detail = useTicketDetail(ticketId, onClose);
  // The draft belongs to the drawer, so a half-written comment survives a
  // look at another ticket.
  const [commentDraft, setCommentDraft] = useState('');
  const ticket = detail.ticket;
  const loaded = ticket && ticket.id === ticketId ? ticket : null;

  return (
    <Drawer
      open={ticketId !== null}
      width={720}
      onClose={onClose}
      title={loaded ? `#${loaded.id} ${loaded.title}` : ticketId !== null ? `#${ticketId}` : ''}
      extra={loaded && <Tag color="processing">{loaded.status}</Tag>}
      className="corvela-ticket-drawer"
    >
      {loaded ? (
        <TicketTabs
          // Everything below starts afresh for another ticket: text fields,
          // instruction editing, the open tab and the run panels.
          key={loaded.id}
          ticket={loaded}
          detail={detail}
          tickets={tickets}
          agents={agents}
          commentDraft={commentDraft}
          setCommentDraft={setCommentDraft}
          onClose={onClose}
          onChanged={onChanged}
        />
      ) : (
        ticketId !== null && <Loading />
      )}
    </Drawer>
  );
}

interface TicketTabsProps {
  ticket: TicketDetail;
  detail: TicketDetailState;
  tickets: TicketSummary[];
  agents: Agent[];
  commentDraft: string;
  setCommentDraft: (text: string) => void;
  onClose: () => void;
  onChanged: () => void;
}

function TicketTabs({ ticket, detail, tickets, agents, commentDraft, setCommentDraft, onClose, onChanged }: TicketTabsProps) {
  const [firstShown] = useState(ticket);
  const actions = useTicketActions(ticket.id, detail, onChanged, onClose);
  return (
    <Tabs
      items={[
        {
          key: 'details',
          label: 'Details',
          children: (
            <DetailsTab
              ticket={ticket}
              firstShown={firstShown}
              tickets={tickets}
              agents={agents}
              dependencies={detail.dependencies}
              setDependencies={detail.setDependencies}
              actions={actions}
            />
          ),
        },
        {
          key: 'comments',
          label: `Comments (${ticket.comments.length})`,
          children: (
            <CommentsTab
              ticket={ticket}
              agents={agents}
              draft={commentDraft}
              setDraft={setCommentDraft}
              comment={actions.comment}
            />
          ),
        },
        { key: 'runs', label: `Runs (${ticket.runs.length})`, children: <RunsTab runs={ticket.runs} /> },
      ]}
    />
  );
}

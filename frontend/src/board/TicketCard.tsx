// One ticket on the board (and, without dragging, in a PRD's ticket list).
// Plain elements where the UI library's would do: a board holds a thousand of these.
import { memo, useState, type CSSProperties, type MouseEvent } from 'react';
import { LockOutlined, SyncOutlined, WarningOutlined } from '@ant-design/icons';
import { useDraggable } from '@dnd-kit/core';
import type { TicketSummary } from '../api/client';
import { HoverHint } from '../shared/HoverHint';
import { onDemand } from '../shared/onDemand';
import { CardTag } from './CardTag';
import { keepToSelf } from './keepToSelf';
import type { MoveMenuProps } from './MoveMenu';
import { movesFrom } from './moves';
import { rebaseState } from './rebase';
import { priorityTag, repoName, typeColour } from './ticketFields';
import { useMoveTicket } from './useMoveTicket';

export interface TicketCardProps {
  ticket: TicketSummary;
  onSelect: (id: number) => void;
  onChanged: () => void;
  draggable?: boolean;
}

/** "Can't be queued until #3, #4 are in review, done or cancelled". */
export function blockedByTooltip(ids: readonly number[]): string {
  const list = ids.map((id) => `#${id}`).join(', ');
  return `Can't be queued until ${list} ${ids.length === 1 ? 'is' : 'are'} in review, done or cancelled`;
}

/** The pull request link: its list of changes while the ticket is in review. */
export function pullRequestHref(ticket: Pick<TicketSummary, 'pr_url' | 'status'>): string | null {
  // Only web links: a link of any other scheme would run in the board's origin.
  if (!/^https?:\/\//i.test(ticket.pr_url ?? '')) return null;
  return ticket.status === 'in_review' ? `${ticket.pr_url}/changes` : ticket.pr_url;
}

const moveMenu = onDemand<MoveMenuProps>(() => import('./MoveMenu').then((module) => module.MoveMenu), {
  // Until the drop-down is there, its tag stands alone.
  fallback: (props) => props.children,
});

/**
 * The "move ▾" tag. Its drop-down is mounted on the first hover (or tap), so a
 * board of a thousand cards does not carry a thousand idle pop-up triggers.
 */
function MoveTag({ ticket, onChanged }: Pick<TicketCardProps, 'ticket' | 'onChanged'>) {
  const moveTicket = useMoveTicket(onChanged);
  const [armed, setArmed] = useState(false);
  const [open, setOpen] = useState(false);
  const targets = movesFrom(ticket.status);
  const move = (status: string) => {
    setOpen(false);
    void moveTicket(ticket.id, status);
  };
  const arm = () => {
    setArmed(true);
    setOpen(true);
  };
  const onClick = (event: MouseEvent) => {
    event.stopPropagation();
    if (!armed) arm();
  };
  const tag = (
    <CardTag className="corvela-move-tag" {...keepToSelf} onClick={onClick} onMouseEnter={armed ? undefined : arm}>
      move ▾
    </CardTag>
  );
  if (!armed) return tag;
  return (
    <moveMenu.Component targets={targets} open={open} onOpenChange={setOpen} onMove={move}>
      {tag}
    </moveMenu.Component>
  );
}

// Memoised on its own: the drag library re-renders every draggable wrapper when a drag starts or ends.
const CardBody = memo(function CardBody({ ticket, onSelect, onChanged }: TicketCardProps) {
  const priority = priorityTag(ticket.priority);
  const model = ticket.params?.model;
  const rebase = rebaseState(ticket);
  const blockedBy = ticket.blocked_by ?? [];
  const prHref = pullRequestHref(ticket);
  return (
    <div className="corvela-card" data-ticket-id={ticket.id} onClick={() => onSelect(ticket.id)}>
      <div className="corvela-card-title">
        #{ticket.id} {ticket.title}
      </div>
      <div className="corvela-card-tags">
        {ticket.repo_path && <CardTag>{repoName(ticket.repo_path)}</CardTag>}
        <CardTag colour={typeColour(ticket.type)}>{ticket.type}</CardTag>
        <CardTag colour={priority.colour}>{priority.label}</CardTag>
        {ticket.agent && <CardTag colour="geekblue">{ticket.agent}</CardTag>}
        {model && <CardTag>{model}</CardTag>}
        {rebase === 'active' && (
          <CardTag colour="processing" icon={<SyncOutlined spin />}>
            rebasing
          </CardTag>
        )}
        {rebase === 'failed' && (
          <CardTag colour="warning" icon={<WarningOutlined />}>
            needs rebase
          </CardTag>
        )}
        {blockedBy.length > 0 && (
          <HoverHint title={blockedByTooltip(blockedBy)}>
            <CardTag colour="error" icon={<LockOutlined />}>
              {blockedBy.length === 1 ? `blocked by #${blockedBy[0]}` : `blocked by ${blockedBy.length}`}
            </CardTag>
          </HoverHint>
        )}
        {prHref && (
          <CardTag colour="purple">
            <a href={prHref} target="_blank" rel="noopener noreferrer" {...keepToSelf}>
              PR
            </a>
          </CardTag>
        )}
        {movesFrom(ticket.status).length > 0 && <MoveTag ticket={ticket} onChanged={onChanged} />}
      </div>
    </div>
  );
});

// The card left behind while its copy follows the pointer.
const leftBehind: CSSProperties = { opacity: 0.3 };

function DraggableCard(props: TicketCardProps) {
  const { setNodeRef, listeners, attributes, isDragging } = useDraggable({ id: props.ticket.id });
  return (
    <div
      ref={setNodeRef}
      className="corvela-draggable"
      {...listeners}
      {...attributes}
      style={isDragging ? leftBehind : undefined}
    >
      <CardBody {...props} />
    </div>
  );
}

export const TicketCard = memo(function TicketCard(props: TicketCardProps) {
  const canDrag = (props.draggable ?? true) && movesFrom(props.ticket.status).length > 0;
  return canDrag ? <DraggableCard {...props} /> : <CardBody {...props} />;
});

/** The card that follows the pointer while dragging. */
export function DraggedCard({ ticket }: { ticket: TicketSummary }) {
  return (
    <div className="corvela-dragged">
      <CardBody ticket={ticket} onSelect={() => undefined} onChanged={() => undefined} />
    </div>
  );
}

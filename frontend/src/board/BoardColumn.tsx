import { memo, type CSSProperties } from 'react';
import { Typography } from 'antd';
import { useDroppable } from '@dnd-kit/core';
import type { TicketSummary } from '../api/client';
import type { StatusColumn } from './ticketFields';
import { TicketCard } from './TicketCard';

/** How a column looks during a drag. */
export type ColumnRole = 'idle' | 'source' | 'target' | 'faded';

interface BoardColumnProps {
  column: StatusColumn;
  tickets: TicketSummary[];
  role: ColumnRole;
  onSelect: (id: number) => void;
  onChanged: () => void;
}

function columnStyle(role: ColumnRole, isOver: boolean): CSSProperties {
  const style: CSSProperties = {};
  if (role === 'faded') style.opacity = 0.35;
  if (role === 'target') {
    style.borderColor = '#333';
    style.borderStyle = 'dashed';
    style.outline = `1px dashed ${isOver ? '#1677ff' : '#555'}`;
    if (isOver) style.background = '#2a2a2a';
  }
  return style;
}

export const BoardColumn = memo(function BoardColumn({ column, tickets, role, onSelect, onChanged }: BoardColumnProps) {
  const { setNodeRef, isOver } = useDroppable({ id: column.status, disabled: role !== 'target' });
  return (
    <section
      ref={setNodeRef}
      className="corvela-column"
      data-status={column.status}
      style={columnStyle(role, isOver)}
    >
      <header className="corvela-column-header">
        <span className="corvela-column-dot" style={{ background: column.colour }} />
        <Typography.Text strong>{column.label}</Typography.Text>
        <Typography.Text type="secondary" className="corvela-column-count">
          {tickets.length}
        </Typography.Text>
      </header>
      <div className="corvela-column-cards">
        {tickets.map((ticket) => (
          <TicketCard key={ticket.id} ticket={ticket} onSelect={onSelect} onChanged={onChanged} />
        ))}
      </div>
    </section>
  );
});

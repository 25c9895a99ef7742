import { memo, useMemo, useState, type CSSProperties, type FocusEvent } from 'react';
import { useDroppable } from '@dnd-kit/core';
import type { TicketSummary } from '../api/client';
import type { StatusColumn } from './ticketFields';
import { TicketCard } from './TicketCard';
import { SLOT_ATTRIBUTE, useColumnWindow } from './useColumnWindow';
import { keptMounted } from './windowing';

/** How a column looks during a drag. */
export type ColumnRole = 'idle' | 'source' | 'target' | 'faded';

interface BoardColumnProps {
  column: StatusColumn;
  tickets: TicketSummary[];
  role: ColumnRole;
  /** The ticket being dragged, kept mounted while its column scrolls. */
  draggedId: number | null;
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

const slotId = (event: FocusEvent) => {
  const slot = (event.target as Element).closest(`[${SLOT_ATTRIBUTE}]`);
  return slot === null ? null : Number(slot.getAttribute(SLOT_ATTRIBUTE));
};

/**
 * A column whose cards scroll within it, mounted only near the part in view:
 * a column of thousands of done tickets costs what a screenful does.
 */
export const BoardColumn = memo(function BoardColumn({
  column,
  tickets,
  role,
  draggedId,
  onSelect,
  onChanged,
}: BoardColumnProps) {
  const { setNodeRef, isOver } = useDroppable({ id: column.status, disabled: role !== 'target' });
  // The card with the keyboard focus stays mounted, or scrolling it out of view would drop the focus.
  const [focusedId, setFocusedId] = useState<number | null>(null);
  const ids = useMemo(() => tickets.map((ticket) => ticket.id), [tickets]);
  const pinned = useMemo(() => keptMounted(ids, draggedId, focusedId), [ids, draggedId, focusedId]);
  const { scrollerRef, onScroll, parts } = useColumnWindow(ids, pinned);
  return (
    <section ref={setNodeRef} className="corvela-column" data-status={column.status} style={columnStyle(role, isOver)}>
      <header className="corvela-column-header">
        <span className="corvela-column-dot" style={{ background: column.colour }} />
        <span className="corvela-column-label">{column.label}</span>
        <span className="corvela-column-count">{tickets.length}</span>
      </header>
      <div
        ref={scrollerRef}
        className="corvela-column-cards"
        onScroll={onScroll}
        onFocus={(event) => setFocusedId(slotId(event))}
        onBlur={(event) => {
          if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setFocusedId(null);
        }}
      >
        {parts.map((part) => {
          if ('item' in part) {
            const ticket = tickets[part.item];
            return (
              <div key={ticket.id} {...{ [SLOT_ATTRIBUTE]: ticket.id }}>
                <TicketCard ticket={ticket} onSelect={onSelect} onChanged={onChanged} />
              </div>
            );
          }
          return <div key={`gap-${part.from}`} aria-hidden style={{ height: part.height, flex: 'none' }} />;
        })}
      </div>
    </section>
  );
});

// The "tasks" screen: one column per status, cards dragged between columns
// along the allowed moves, each move shown at once and sent as one patch.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  DndContext,
  DragOverlay,
  PointerSensor,
  TouchSensor,
  rectIntersection,
  useSensor,
  useSensors,
  type DragEndEvent,
  type DragStartEvent,
} from '@dnd-kit/core';
import type { TicketSummary } from '../api/client';
import { BoardColumn, type ColumnRole } from './BoardColumn';
import { createClickGuard } from './clickGuard';
import { canMove } from './moves';
import { acceptOverride, pruneOverrides, withOverride, withoutOverride, type Override, type Overrides } from './overrides';
import { visibleColumns } from './ticketFields';
import { DraggedCard } from './TicketCard';
import { useMoveTicket } from './useMoveTicket';

export interface BoardProps {
  tickets: TicketSummary[];
  closedShown: boolean;
  onSelect: (id: number) => void;
  onChanged: () => void;
  onDragging: (dragging: boolean) => void;
}

const activation = { activationConstraint: { distance: 5 } };

type Groups = ReadonlyMap<string, TicketSummary[]>;

function groupByStatus(tickets: readonly TicketSummary[]): Map<string, TicketSummary[]> {
  const groups = new Map<string, TicketSummary[]>();
  for (const ticket of tickets) {
    const group = groups.get(ticket.status);
    if (group) group.push(ticket);
    else groups.set(ticket.status, [ticket]);
  }
  return groups;
}

const sameItems = <T,>(a: readonly T[], b: readonly T[]) => a.length === b.length && a.every((item, i) => item === b[i]);

/** The new groups, with every group whose tickets did not change kept as the very same array, so its column skips its render. */
function keepUnchangedGroups(previous: Groups, next: Map<string, TicketSummary[]>): Groups {
  for (const [status, group] of next) {
    const before = previous.get(status);
    if (before && sameItems(before, group)) next.set(status, before);
  }
  return next;
}

function columnRole(status: string, dragFrom: string | null): ColumnRole {
  if (dragFrom === null) return 'idle';
  if (status === dragFrom) return 'source';
  return canMove(dragFrom, status) ? 'target' : 'faded';
}

export function Board({ tickets, closedShown, onSelect, onChanged, onDragging }: BoardProps) {
  const move = useMoveTicket(onChanged);
  const [overrides, setOverrides] = useState<Overrides>(() => new Map());
  const [dragged, setDragged] = useState<TicketSummary | null>(null);
  const guard = useRef(createClickGuard()).current;
  const sensors = useSensors(useSensor(PointerSensor, activation), useSensor(TouchSensor, activation));

  useEffect(() => {
    setOverrides((current) => pruneOverrides(current, tickets));
  }, [tickets]);

  const shown = useMemo(() => {
    if (overrides.size === 0) return tickets;
    return tickets.map((ticket) => {
      const override = overrides.get(ticket.id);
      return override ? { ...ticket, status: override.to } : ticket;
    });
  }, [tickets, overrides]);

  const previousGroups = useRef<Groups>(new Map());
  const byStatus = useMemo(() => {
    const groups = keepUnchangedGroups(previousGroups.current, groupByStatus(shown));
    previousGroups.current = groups;
    return groups;
  }, [shown]);

  const select = useCallback(
    (id: number) => {
      if (guard.allows(id)) onSelect(id);
    },
    [guard, onSelect],
  );

  const onDragStart = ({ active }: DragStartEvent) => {
    setDragged(shown.find((ticket) => ticket.id === active.id) ?? null);
    onDragging(true);
  };

  const onDragEnd = ({ over }: DragEndEvent) => {
    const ticket = dragged;
    setDragged(null);
    onDragging(false);
    if (!ticket) return;
    guard.dragEnded(ticket.id);
    const target = over === null ? null : String(over.id);
    if (target === null || target === ticket.status || !canMove(ticket.status, target)) return;
    const override: Override = { to: target, from: ticket.status, accepted: false };
    setOverrides((current) => withOverride(current, ticket.id, override));
    void move(ticket.id, target).then((accepted) => {
      // A rejected move puts the card back; an accepted one waits for the list to catch up.
      const update = accepted ? acceptOverride : withoutOverride;
      setOverrides((current) => (current.get(ticket.id) === override ? update(current, ticket.id) : current));
    });
  };

  const onDragCancel = () => {
    if (dragged) guard.dragEnded(dragged.id);
    setDragged(null);
    onDragging(false);
  };

  const empty: TicketSummary[] = useMemo(() => [], []);
  return (
    <DndContext
      sensors={sensors}
      collisionDetection={rectIntersection}
      onDragStart={onDragStart}
      onDragEnd={onDragEnd}
      onDragCancel={onDragCancel}
    >
      <div className="corvela-board">
        {visibleColumns(closedShown).map((column) => (
          <BoardColumn
            key={column.status}
            column={column}
            tickets={byStatus.get(column.status) ?? empty}
            role={columnRole(column.status, dragged?.status ?? null)}
            draggedId={dragged?.id ?? null}
            onSelect={select}
            onChanged={onChanged}
          />
        ))}
      </div>
      <DragOverlay dropAnimation={null}>{dragged && <DraggedCard ticket={dragged} />}</DragOverlay>
    </DndContext>
  );
}

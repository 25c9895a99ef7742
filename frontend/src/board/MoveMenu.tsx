// The "move ▾" tag's drop-down of the statuses a ticket may move to; loaded
// when a pointer first reaches a move tag.
import type { ReactElement } from 'react';
import { Dropdown } from 'antd';
import { keepToSelf } from './keepToSelf';

export interface MoveMenuProps {
  targets: readonly string[];
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onMove: (status: string) => void;
  children: ReactElement;
}

export function MoveMenu({ targets, open, onOpenChange, onMove, children }: MoveMenuProps) {
  return (
    <Dropdown
      trigger={['hover']}
      open={open}
      onOpenChange={onOpenChange}
      menu={{
        items: targets.map((target) => ({ key: target, label: `→ ${target}` })),
        onClick: ({ key, domEvent }) => {
          domEvent.stopPropagation();
          onMove(key);
        },
      }}
      // The menu lives in a portal but its events still bubble to the card
      // through React: keep them from opening the ticket or starting a drag.
      popupRender={(menu) => <div {...keepToSelf}>{menu}</div>}
    >
      {children}
    </Dropdown>
  );
}

import { Button, Popconfirm } from 'antd';
import type { TicketDetail } from '../api/client';
import { DisabledTooltip } from '../shared/DisabledTooltip';

export interface DeleteButtonProps {
  ticket: TicketDetail;
  remove: () => Promise<boolean>;
}

export function DeleteButton({ ticket, remove }: DeleteButtonProps) {
  if (ticket.status === 'in_progress') {
    return (
      <DisabledTooltip title="Being worked on — cancel it first">
        <Button type="primary" danger disabled>
          Delete
        </Button>
      </DisabledTooltip>
    );
  }
  return (
    <Popconfirm
      title="Delete this ticket?"
      description="Removes the ticket, its comments, runs, and worktree. The branch survives."
      okText="Delete"
      okButtonProps={{ danger: true }}
      onConfirm={remove}
    >
      <Button type="primary" danger>
        Delete
      </Button>
    </Popconfirm>
  );
}

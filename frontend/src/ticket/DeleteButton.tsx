import { App, Button, Popconfirm } from 'antd';
import { deleteTicket, type TicketDetail } from '../api/client';
import { DisabledTooltip } from './DisabledTooltip';

export interface DeleteButtonProps {
  ticket: TicketDetail;
  onDeleted: () => void;
}

export function DeleteButton({ ticket, onDeleted }: DeleteButtonProps) {
  const { message } = App.useApp();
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
      onConfirm={async () => {
        try {
          await deleteTicket(ticket.id);
          message.success('ticket deleted');
          onDeleted();
        } catch (error) {
          message.error(String(error));
        }
      }}
    >
      <Button type="primary" danger>
        Delete
      </Button>
    </Popconfirm>
  );
}

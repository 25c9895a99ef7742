import { App } from 'antd';
import { describeError, patchTicket, type TicketDetail, type TicketPatch } from '../api/client';

/** Sends one changed field; a success replaces the one "saved" toast instead of stacking. */
export function useFieldSave(ticketId: number, applySaved: (t: TicketDetail) => void, onChanged: () => void) {
  const { message } = App.useApp();
  return async (patch: TicketPatch) => {
    try {
      const updated = await patchTicket(ticketId, patch);
      applySaved(updated);
      message.success({ content: 'saved', key: 'ticket-field-saved' });
      onChanged();
    } catch (error) {
      message.error(describeError(error));
    }
  };
}

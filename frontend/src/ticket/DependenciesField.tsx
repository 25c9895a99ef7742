import { Button, Select, Space } from 'antd';
import type { TicketDetail, TicketSummary } from '../api/client';

export interface DependenciesFieldProps {
  ticket: TicketDetail;
  tickets: TicketSummary[];
  selection: number[];
  onSelect: (ids: number[]) => void;
  save: (ids: number[]) => Promise<boolean>;
}

const label = (t: { id: number; title: string }) => `#${t.id} — ${t.title}`;

export function DependenciesField({ ticket, tickets, selection, onSelect, save }: DependenciesFieldProps) {
  const listed = new Set(tickets.map((t) => t.id));
  const options = [
    ...tickets.filter((t) => t.id !== ticket.id),
    ...ticket.depends_on.filter((d) => !listed.has(d.id)),
  ].map((t) => ({ value: t.id, label: label(t) }));

  return (
    <Space.Compact style={{ width: '100%' }}>
      <Select
        mode="multiple"
        allowClear
        showSearch
        placeholder="No dependencies"
        style={{ width: '100%' }}
        value={selection}
        options={options}
        onChange={(ids: number[]) => onSelect(ids)}
        filterOption={(input, option) => (option?.label ?? '').toLowerCase().includes(input.toLowerCase())}
      />
      <Button onClick={() => save(selection)}>Save</Button>
    </Space.Compact>
  );
}

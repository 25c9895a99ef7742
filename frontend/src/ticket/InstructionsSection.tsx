import { useState } from 'react';
import { Button, Input, Space, Typography } from 'antd';
import type { TicketDetail } from '../api/client';
import { MarkdownView } from '../markdown/MarkdownView';

export interface InstructionsSectionProps {
  ticket: TicketDetail;
  save: (text: string) => Promise<boolean>;
}

const box = {
  maxHeight: 420,
  overflowY: 'auto',
  border: '1px solid rgba(255, 255, 255, 0.15)',
  borderRadius: 6,
  padding: '10px 12px',
} as const;

export function InstructionsSection({ ticket, save }: InstructionsSectionProps) {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState('');
  const [saving, setSaving] = useState(false);

  const saveDraft = async () => {
    setSaving(true);
    if (await save(draft)) setEditing(false);
    setSaving(false);
  };

  if (editing) {
    return (
      <>
        <Input.TextArea rows={16} value={draft} onChange={(event) => setDraft(event.target.value)} />
        <Space style={{ marginTop: 8 }}>
          <Button type="primary" loading={saving} onClick={saveDraft}>
            Save instructions
          </Button>
          <Button onClick={() => setEditing(false)}>Cancel</Button>
        </Space>
      </>
    );
  }
  return (
    <>
      {ticket.instructions.trim() ? (
        <div style={box}>
          <MarkdownView text={ticket.instructions} />
        </div>
      ) : (
        <Typography.Text type="secondary">No instructions</Typography.Text>
      )}
      <div style={{ marginTop: 8 }}>
        <Button
          onClick={() => {
            setDraft(ticket.instructions);
            setEditing(true);
          }}
        >
          Edit
        </Button>
      </div>
    </>
  );
}

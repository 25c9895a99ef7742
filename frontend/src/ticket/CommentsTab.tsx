import { useState } from 'react';
import { Button, Input, Space, Tag, Typography } from 'antd';
import type { Agent, TicketDetail } from '../api/client';
import { MarkdownView } from '../markdown/MarkdownView';

export interface CommentsTabProps {
  ticket: TicketDetail;
  agents: Agent[];
  draft: string;
  setDraft: (text: string) => void;
  comment: (text: string, requestChanges: boolean) => Promise<boolean>;
}

function authorColor(author: string, agents: Agent[]): string | undefined {
  if (author === 'user') return 'blue';
  return agents.some((a) => a.name === author) ? 'purple' : undefined;
}

export function CommentsTab({ ticket, agents, draft, setDraft, comment }: CommentsTabProps) {
  const [sending, setSending] = useState(false);

  const send = async (requestChanges: boolean) => {
    if (!draft.trim() || sending) return;
    setSending(true);
    // The draft goes as typed; blanks around it are the writer's business.
    if (await comment(draft, requestChanges)) setDraft('');
    setSending(false);
  };

  return (
    <>
      {ticket.comments.length === 0 ? (
        <Typography.Text type="secondary">No comments</Typography.Text>
      ) : (
        <div style={{ display: 'flex', flexDirection: 'column', gap: 16 }}>
          {ticket.comments.map((comment, index) => (
            <div key={index} className="corvela-comment">
              <div style={{ marginBottom: 4 }}>
                <Tag color={authorColor(comment.author, agents)}>{comment.author}</Tag>
                <Typography.Text type="secondary" style={{ fontSize: 12 }}>
                  {comment.created_at}
                </Typography.Text>
              </div>
              <MarkdownView text={comment.body} variant="md-compact" breaks />
            </div>
          ))}
        </div>
      )}
      <Input.TextArea
        rows={3}
        style={{ marginTop: 16 }}
        placeholder="Add a comment… Markdown supported; review feedback goes here"
        value={draft}
        onChange={(event) => setDraft(event.target.value)}
      />
      <Space style={{ marginTop: 8 }}>
        <Button loading={sending} onClick={() => send(false)}>
          Comment
        </Button>
        {ticket.status === 'in_review' && (
          <Button type="primary" danger loading={sending} onClick={() => send(true)}>
            Request changes (→ ready)
          </Button>
        )}
      </Space>
    </>
  );
}

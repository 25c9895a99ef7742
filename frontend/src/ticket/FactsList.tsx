import type { ReactNode } from 'react';
import { Descriptions, Tag, Tooltip, Typography } from 'antd';
import type { TicketDetail } from '../api/client';
import { shellQuote } from '../shared/shellQuote';

const orDash = (value: ReactNode | null | undefined | false) => (value ? value : '—');

// The address comes from the service, which takes it from whatever the agent
// reported: only web addresses become links, so a "javascript:" one cannot
// run in the board's origin.
const webAddress = (url: string) => /^https?:\/\//i.test(url);

export function FactsList({ ticket }: { ticket: TicketDetail }) {
  const worktree = ticket.worktree_path;
  const items = [
    {
      key: 'branch',
      label: 'Branch',
      children: orDash(ticket.branch && <Typography.Text code copyable>{ticket.branch}</Typography.Text>),
    },
    {
      key: 'worktree',
      label: 'Worktree',
      children: orDash(worktree && <Typography.Text copyable>{worktree}</Typography.Text>),
    },
    // Copied into a shell: a path with a space ("Application Support") must stay one word.
    ...(worktree
      ? [
          {
            key: 'diff',
            label: 'Review diff',
            children: <Typography.Text code copyable>{`git -C ${shellQuote(worktree)} diff main...HEAD`}</Typography.Text>,
          },
        ]
      : []),
    {
      key: 'pr',
      label: 'PR',
      children: orDash(
        ticket.pr_url &&
          (webAddress(ticket.pr_url) ? (
            <a href={ticket.pr_url} target="_blank" rel="noreferrer">
              {ticket.pr_url}
            </a>
          ) : (
            <Typography.Text>{ticket.pr_url}</Typography.Text>
          )),
      ),
    },
    {
      key: 'blocks',
      label: 'Blocks',
      children: orDash(
        ticket.blocks.length > 0 &&
          ticket.blocks.map((t) => (
            <Tooltip key={t.id} title={t.title}>
              <Tag style={{ maxWidth: 260, overflow: 'hidden', textOverflow: 'ellipsis' }}>
                #{t.id} {t.title}
              </Tag>
            </Tooltip>
          )),
      ),
    },
    { key: 'session', label: 'Session', children: orDash(ticket.session_id) },
  ];
  return <Descriptions column={1} size="small" bordered items={items} />;
}

// The service's checks of this machine: a state icon, the title, what kind of
// need it is when it is not met, and the detail; children indented under a rule.
import type { ReactNode } from 'react';
import { Spin, Tag, Typography } from 'antd';
import { CheckCircleFilled, CloseCircleFilled, ExclamationCircleFilled } from '@ant-design/icons';
import type { Check } from '../api/client';
import { KIND_TAGS } from './checks';

const { Text } = Typography;

const STATE_ICONS: Record<Check['state'], ReactNode> = {
  ok: <CheckCircleFilled className="corvela-check-ok" aria-label="ok" />,
  warn: <ExclamationCircleFilled className="corvela-check-warn" aria-label="warning" />,
  fail: <CloseCircleFilled className="corvela-check-fail" aria-label="failed" />,
};

interface RowProps {
  icon: ReactNode;
  title: ReactNode;
  tags?: ReactNode;
  detail: string;
  children?: ReactNode;
  id?: string;
}

function CheckRow({ icon, title, tags, detail, children, id }: RowProps) {
  return (
    <div className="corvela-check" data-check-id={id}>
      <span className="corvela-check-icon">{icon}</span>
      <div className="corvela-check-body">
        <div className="corvela-check-head">
          {title}
          {tags}
        </div>
        <Text type="secondary" className="corvela-check-detail">
          {detail}
        </Text>
        {children}
      </div>
    </div>
  );
}

function CheckItem({ check }: { check: Check }) {
  const kind = KIND_TAGS[check.kind];
  const tags = (
    <>
      {check.state !== 'ok' && kind && <Tag color={kind.color}>{kind.text}</Tag>}
      {check.approximate && <Tag>a guess</Tag>}
    </>
  );
  return (
    <CheckRow id={check.id} icon={STATE_ICONS[check.state]} title={<Text strong>{check.title}</Text>} tags={tags} detail={check.detail}>
      {check.children.length > 0 && (
        <div className="corvela-check-children">
          {check.children.map((child) => (
            <CheckRow
              key={child.id}
              id={child.id}
              icon={STATE_ICONS[child.state]}
              title={<Text>{child.title}</Text>}
              tags={child.approximate && <Tag>a guess</Tag>}
              detail={child.detail}
            />
          ))}
        </div>
      )}
    </CheckRow>
  );
}

export function CheckList({ checks }: { checks: Check[] }) {
  return (
    <>
      {checks.map((check) => (
        <CheckItem key={check.id} check={check} />
      ))}
    </>
  );
}

/** Stands in for the network checks while they run. */
export function PendingCheck() {
  return (
    <CheckRow
      icon={<Spin size="small" />}
      title={<Text strong>git and GitHub credentials</Text>}
      detail="Asking git and gh, which have to reach the network — this is the slow one."
    />
  );
}

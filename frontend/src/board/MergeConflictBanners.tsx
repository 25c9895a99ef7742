import { useMemo } from 'react';
import { Alert, Spin } from 'antd';
import { WarningOutlined } from '@ant-design/icons';
import type { TicketSummary } from '../api/client';
import { activeConflictText, failedConflictText, mergeConflicts } from './mergeConflicts';

export function MergeConflictBanners({ tickets }: { tickets: TicketSummary[] }) {
  const { active, failed } = useMemo(() => mergeConflicts(tickets), [tickets]);
  if (active.length === 0 && failed.length === 0) return null;
  return (
    <div className="corvela-conflicts">
      {active.length > 0 && (
        <Alert type="info" showIcon icon={<Spin size="small" />} message={activeConflictText(active)} />
      )}
      {failed.length > 0 && (
        <Alert type="warning" showIcon icon={<WarningOutlined />} message={failedConflictText(failed)} />
      )}
    </div>
  );
}

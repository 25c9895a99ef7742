import { Tag } from 'antd';

const COLORS: Record<string, string> = {
  running: 'processing',
  paused: 'warning',
  done: 'success',
  failed: 'error',
};

export function PrdStatusTag({ status }: { status: string }) {
  return <Tag color={COLORS[status]}>{status}</Tag>;
}

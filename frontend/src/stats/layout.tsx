import type { ReactNode } from 'react';
import { Empty, Progress, Typography } from 'antd';
import { palette } from './palette';

/** Cards in as many equal columns as fit, each at least `min` px wide. */
export function CardGrid({ min, children }: { min: number; children: ReactNode }) {
  return (
    <div
      style={{
        display: 'grid',
        gridTemplateColumns: `repeat(auto-fit, minmax(min(100%, ${min}px), 1fr))`,
        gap: 16,
      }}
    >
      {children}
    </div>
  );
}

export interface StatProps {
  label: ReactNode;
  value: ReactNode;
  line?: ReactNode;
  hero?: boolean;
}

export function Stat({ label, value, line, hero = false }: StatProps) {
  return (
    <div>
      <Typography.Text type="secondary" style={{ fontSize: 12 }}>
        {label}
      </Typography.Text>
      <div style={{ fontSize: hero ? 48 : 24, fontWeight: 600, lineHeight: 1.25, fontVariantNumeric: 'tabular-nums' }}>
        {value}
      </div>
      {line !== undefined && (
        <div style={{ fontSize: 12 }}>
          {typeof line === 'string' ? <Typography.Text type="secondary">{line}</Typography.Text> : line}
        </div>
      )}
    </div>
  );
}

export function Meter({ rate }: { rate: number }) {
  return (
    <Progress
      percent={Math.round(rate * 100)}
      showInfo={false}
      size={['100%', 10]}
      strokeColor={palette.meter}
      trailColor={palette.meterTrack}
    />
  );
}

export function Note({ children }: { children: ReactNode }) {
  return (
    <Typography.Text type="secondary" style={{ fontSize: 11, display: 'block', marginTop: 6 }}>
      {children}
    </Typography.Text>
  );
}

export function EmptyState({ text }: { text: string }) {
  return <Empty image={Empty.PRESENTED_IMAGE_SIMPLE} description={text} />;
}

export function Heading({ children }: { children: ReactNode }) {
  return (
    <Typography.Title level={5} style={{ margin: 0 }}>
      {children}
    </Typography.Title>
  );
}

import { Tooltip, Typography, theme } from 'antd';
import type { DayBucket } from './dayBuckets';

export interface BarChartProps {
  buckets: DayBucket[];
  color: string;
  noun: string;
}

const BAR_AREA = 110;

export function BarChart({ buckets, color, noun }: BarChartProps) {
  const { token } = theme.useToken();
  const peak = buckets.reduce((max, b) => Math.max(max, b.count), 0);
  if (peak === 0) {
    return (
      <Typography.Text type="secondary" style={{ display: 'block', textAlign: 'center', padding: '27.5px 0' }}>
        No {noun}s in this window
      </Typography.Text>
    );
  }
  const firstPeak = buckets.findIndex((b) => b.count === peak);
  return (
    <div>
      <div style={{ display: 'flex', gap: 2 }}>
        {buckets.map((bucket, index) => (
          <Tooltip key={bucket.key} title={`${bucket.label} — ${bucket.count} ${noun}${bucket.count === 1 ? '' : 's'}`}>
            <div className="corvela-stats-bar" style={{ flex: '1 1 0', minWidth: 0 }}>
              <div style={{ height: 16, fontSize: 11, textAlign: 'center', lineHeight: '16px' }}>
                {index === firstPeak ? peak : ''}
              </div>
              <div style={{ height: BAR_AREA, display: 'flex', alignItems: 'flex-end', justifyContent: 'center' }}>
                {bucket.count > 0 && (
                  <div
                    style={{
                      width: '100%',
                      maxWidth: 24,
                      height: Math.max(3, (bucket.count / peak) * BAR_AREA),
                      background: color,
                      borderRadius: '4px 4px 0 0',
                    }}
                  />
                )}
              </div>
            </div>
          </Tooltip>
        ))}
      </div>
      <div style={{ height: 1, background: token.colorBorder }} />
      <div style={{ display: 'flex', gap: 2, marginTop: 4 }}>
        {buckets.map((bucket) => (
          <Typography.Text
            key={bucket.key}
            type="secondary"
            style={{ flex: '1 1 0', minWidth: 0, textAlign: 'center', fontSize: 11, fontVariantNumeric: 'tabular-nums' }}
          >
            {bucket.day}
          </Typography.Text>
        ))}
      </div>
      <Typography.Text type="secondary" style={{ display: 'block', fontSize: 12, marginTop: 6 }}>
        {buckets[0].label} → {buckets[buckets.length - 1].label} · peak {peak}/day
      </Typography.Text>
    </div>
  );
}

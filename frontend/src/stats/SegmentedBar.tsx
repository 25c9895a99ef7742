import { Tooltip, theme } from 'antd';

export interface Segment {
  key: string;
  label: string;
  value: number;
  color: string;
  glyph?: string;
  printed?: string;
}

export function SegmentedBar({ segments, height = 14 }: { segments: Segment[]; height?: number }) {
  const { token } = theme.useToken();
  const total = segments.reduce((sum, s) => sum + s.value, 0);
  return (
    <div>
      <div
        style={{ display: 'flex', gap: 2, height, borderRadius: 4, overflow: 'hidden', background: token.colorBorder }}
      >
        {total > 0 &&
          segments
            .filter((s) => s.value > 0)
            .map((s) => (
              <Tooltip key={s.key} title={`${s.printed ?? s.value} · ${s.label}`}>
                <div
                  className="corvela-stats-segment"
                  style={{ flex: `${s.value} 1 0`, minWidth: 2, background: s.color }}
                />
              </Tooltip>
            ))}
      </div>
      <div style={{ display: 'flex', flexWrap: 'wrap', gap: '4px 16px', marginTop: 10, fontSize: 12 }}>
        {segments.map((s) => (
          <span key={s.key} style={{ display: 'inline-flex', alignItems: 'center', gap: 6 }}>
            <span style={{ width: 10, height: 10, borderRadius: 2, background: s.color, display: 'inline-block' }} />
            <span>
              {s.glyph ? `${s.glyph} ` : ''}
              {s.label}
            </span>
            <b style={{ fontVariantNumeric: 'tabular-nums' }}>{s.printed ?? s.value}</b>
          </span>
        ))}
      </div>
    </div>
  );
}

import { formatPercent } from '../shared/format';
import { palette } from './palette';
import type { Segment } from './SegmentedBar';
import type { Outcome, Stats } from './types';

export const countOf = (buckets: { count: number }[]) => buckets.reduce((sum, b) => sum + b.count, 0);

const OUTCOMES: { key: Outcome; label: string; glyph: string; color: string }[] = [
  { key: 'succeeded', label: 'succeeded', glyph: '✓', color: palette.good },
  { key: 'failed', label: 'failed', glyph: '✕', color: palette.critical },
  { key: 'timeout', label: 'timed out', glyph: '⏱︎', color: palette.warning },
  { key: 'interrupted', label: 'interrupted', glyph: '⚠︎', color: palette.serious },
  { key: 'running', label: 'running', glyph: '●', color: palette.neutral },
];

export function outcomeSegments(counts: Stats['quality']['run_outcomes']): Segment[] {
  return OUTCOMES.map((o) => ({ ...o, value: counts[o.key] ?? 0 }));
}

/**
 * The three stage medians as a split of a typical ticket's time, or null when
 * one of them is not known yet or they add up to nothing.
 */
export function stageSegments(time: Stats['time']): Segment[] | null {
  const stages = [
    { key: 'queue', label: 'Queue wait', median: time.queue_wait.median_s },
    { key: 'worker', label: 'Worker', median: time.worker_time.median_s },
    { key: 'review', label: 'Review wait', median: time.review_wait.median_s },
  ];
  const total = stages.reduce((sum, s) => sum + (s.median ?? 0), 0);
  if (stages.some((s) => s.median === null) || !(total > 0)) return null;
  return stages.map((s, i) => ({
    key: s.key,
    label: s.label,
    value: s.median ?? 0,
    color: palette.stages[i],
    printed: formatPercent((s.median ?? 0) / (total || 1)),
  }));
}

// New York has daylight saving (2024: from 10 March, until 3 November), so the
// bucketing is checked in a zone where days are 23 and 25 hours long. Node
// applies a TZ assigned at run time to every later Date.
process.env.TZ = 'America/New_York';

import { describe, expect, it } from 'vitest';
import { bucketDays } from './dayBuckets';

describe('bucketDays', () => {
  it('runs in a zone with daylight saving', () => {
    expect(new Date('2024-01-15T12:00:00Z').getTimezoneOffset()).toBe(300);
    expect(new Date('2024-07-15T12:00:00Z').getTimezoneOffset()).toBe(240);
  });

  it('counts a 23:30 local moment on its local day although UTC has moved on', () => {
    const now = new Date(2024, 5, 12, 9, 0);
    const lateEvening = new Date(2024, 5, 11, 23, 30).toISOString();
    expect(lateEvening).toBe('2024-06-12T03:30:00.000Z');
    const buckets = bucketDays([lateEvening, '2024-06-12T04:10:00Z'], 3, now);
    expect(buckets.map((b) => [b.key, b.count])).toEqual([
      ['2024-06-10', 0],
      ['2024-06-11', 1],
      ['2024-06-12', 1],
    ]);
  });

  it.each([
    ['spring forward', new Date(2024, 2, 13, 0, 15), ['2024-03-07', '2024-03-08', '2024-03-09', '2024-03-10', '2024-03-11', '2024-03-12', '2024-03-13']],
    ['fall back', new Date(2024, 10, 5, 23, 45), ['2024-10-30', '2024-10-31', '2024-11-01', '2024-11-02', '2024-11-03', '2024-11-04', '2024-11-05']],
  ])('has one bucket per calendar day across the %s week', (_change, now, keys) => {
    const stamps = keys.map((key) => {
      const [y, m, d] = key.split('-').map(Number);
      return new Date(y, m - 1, d, 0, 30).toISOString();
    });
    const buckets = bucketDays(stamps, 7, now);
    expect(buckets.map((b) => b.key)).toEqual(keys);
    expect(buckets.map((b) => b.count)).toEqual([1, 1, 1, 1, 1, 1, 1]);
    expect(buckets.map((b) => b.day)).toEqual(keys.map((key) => String(Number(key.slice(8)))));
  });

  it('labels each bucket with its own date and skips texts that do not parse', () => {
    const buckets = bucketDays(['not a date', '', '2024-01-31T15:00:00Z'], 2, new Date(2024, 1, 1, 10));
    const label = new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric', timeZone: 'UTC' });
    expect(buckets).toEqual([
      { key: '2024-01-31', label: label.format(Date.UTC(2024, 0, 31)), day: '31', count: 1 },
      { key: '2024-02-01', label: label.format(Date.UTC(2024, 1, 1)), day: '1', count: 0 },
    ]);
  });

  it('ends the window today and ignores moments outside it', () => {
    const now = new Date(2024, 0, 20, 12);
    const buckets = bucketDays(['2024-01-01T12:00:00Z', '2024-01-25T12:00:00Z'], 14, now);
    expect(buckets).toHaveLength(14);
    expect(buckets[0].key).toBe('2024-01-07');
    expect(buckets[13].key).toBe('2024-01-20');
    expect(buckets.every((b) => b.count === 0)).toBe(true);
  });
});

// Counts timestamps per local calendar day over a window ending today.
// The window itself is walked in UTC from today's date taken as UTC midnight:
// UTC days are always 86,400,000 ms long, so a daylight-saving change in the
// user's zone can neither repeat nor skip a day.

export interface DayBucket {
  key: string;
  label: string;
  day: string;
  count: number;
}

const DAY_MS = 86_400_000;
const pad = (n: number) => String(n).padStart(2, '0');
const dateKey = (year: number, month: number, day: number) => `${year}-${pad(month + 1)}-${pad(day)}`;

export function bucketDays(timestamps: readonly string[], days: number, now: Date = new Date()): DayBucket[] {
  const counts = new Map<string, number>();
  for (const text of timestamps) {
    const moment = new Date(text);
    if (Number.isNaN(moment.getTime())) continue;
    const key = dateKey(moment.getFullYear(), moment.getMonth(), moment.getDate());
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  const today = Date.UTC(now.getFullYear(), now.getMonth(), now.getDate());
  const labels = new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric', timeZone: 'UTC' });
  const buckets: DayBucket[] = [];
  for (let i = days - 1; i >= 0; i--) {
    const date = new Date(today - i * DAY_MS);
    const key = dateKey(date.getUTCFullYear(), date.getUTCMonth(), date.getUTCDate());
    buckets.push({ key, label: labels.format(date), day: String(date.getUTCDate()), count: counts.get(key) ?? 0 });
  }
  return buckets;
}

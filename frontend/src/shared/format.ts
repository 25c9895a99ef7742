// How the board prints a duration, a share and a plain figure. A figure the
// service left undefined (null, or not a finite number) prints as a dash.

const missing = (value: number | null | undefined): value is null | undefined =>
  value === null || value === undefined || !Number.isFinite(value);

/** 59 → "59s", 60 → "1m", 3725 → "1h 2m", 90000 → "1d 1h". */
export function formatDuration(seconds: number | null | undefined): string {
  if (missing(seconds)) return '—';
  const t = Math.max(0, Math.round(seconds));
  if (t < 60) return `${t}s`;
  const d = Math.floor(t / 86400);
  const h = Math.floor((t % 86400) / 3600);
  const m = Math.floor((t % 3600) / 60);
  const c = t % 60;
  if (d > 0) return h ? `${d}d ${h}h` : `${d}d`;
  if (h > 0) return m ? `${h}h ${m}m` : `${h}h`;
  return c ? `${m}m ${c}s` : `${m}m`;
}

/** A fraction as a whole percent: 0.375 → "38%". */
export function formatPercent(fraction: number | null | undefined): string {
  if (missing(fraction)) return '—';
  return `${Math.round(fraction * 100)}%`;
}

/** A whole number as it is, anything else with one decimal. */
export function formatNumber(value: number | null | undefined): string {
  if (missing(value)) return '—';
  return Number.isInteger(value) ? String(value) : value.toFixed(1);
}

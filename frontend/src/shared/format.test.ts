import { describe, expect, it } from 'vitest';
import { formatDuration, formatNumber, formatPercent } from './format';

describe('formatDuration', () => {
  it.each([
    [null, '—'],
    [undefined, '—'],
    [Number.NaN, '—'],
    [Number.POSITIVE_INFINITY, '—'],
    [0, '0s'],
    [-5, '0s'],
    [0.4, '0s'],
    [59, '59s'],
    [59.6, '1m'],
    [60, '1m'],
    [61, '1m 1s'],
    [3599, '59m 59s'],
    [3600, '1h'],
    [3601, '1h'],
    [3725, '1h 2m'],
    [7200, '2h'],
    [86399, '23h 59m'],
    [86400, '1d'],
    [90000, '1d 1h'],
    [86400 * 3 + 59 * 60, '3d'],
  ])('%s seconds → %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe('formatPercent', () => {
  it.each([
    [null, '—'],
    [Number.NaN, '—'],
    [0, '0%'],
    [0.375, '38%'],
    [0.004, '0%'],
    [1, '100%'],
  ])('%s → %s', (fraction, text) => {
    expect(formatPercent(fraction)).toBe(text);
  });
});

describe('formatNumber', () => {
  it.each([
    [null, '—'],
    [Number.NEGATIVE_INFINITY, '—'],
    [0, '0'],
    [12, '12'],
    [2.5, '2.5'],
    [3.14159, '3.1'],
    [7.96, '8.0'],
  ])('%s → %s', (value, text) => {
    expect(formatNumber(value)).toBe(text);
  });
});

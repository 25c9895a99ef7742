import { describe, expect, it } from 'vitest';
import { lastSeenText, parseDeviceTime } from './deviceTime';

// Away from UTC, so that reading the stored text as local time shows up as a wrong moment.
process.env.TZ = 'America/New_York';

describe('parseDeviceTime', () => {
  it.each([
    ['2025-05-02 08:00:00', '2025-05-02T08:00:00.000Z'],
    ['2025-12-31 23:59:59', '2025-12-31T23:59:59.000Z'],
    ['2025-05-02 08:00:00.250', '2025-05-02T08:00:00.250Z'],
  ])('reads %s as UTC', (text, iso) => {
    expect(parseDeviceTime(text)?.toISOString()).toBe(iso);
  });

  it.each(['', 'yesterday', '2025-05-02 08:00:00Z'])('gives null for %j', (text) => {
    expect(parseDeviceTime(text)).toBeNull();
  });
});

describe('lastSeenText', () => {
  it('says "never used" for a device the service never saw', () => {
    expect(lastSeenText(null)).toBe('never used');
  });

  it('shows the moment in the browser’s local form', () => {
    expect(lastSeenText('2025-05-02 08:00:00')).toBe(`last seen ${new Date(Date.UTC(2025, 4, 2, 8)).toLocaleString()}`);
  });

  it('shows a text it cannot read as it came', () => {
    expect(lastSeenText('soon')).toBe('last seen soon');
  });
});

// The service writes "last seen" as a UTC date and time with a blank between
// them and no zone; read as it is, a browser would take it for local time.

/** The moment of a stored "date time" text, or null when it does not parse. */
export function parseDeviceTime(text: string): Date | null {
  const date = new Date(`${text.replace(' ', 'T')}Z`);
  return Number.isNaN(date.getTime()) ? null : date;
}

export function lastSeenText(lastSeenAt: string | null): string {
  if (lastSeenAt === null) return 'never used';
  const date = parseDeviceTime(lastSeenAt);
  return `last seen ${date ? date.toLocaleString() : lastSeenAt}`;
}

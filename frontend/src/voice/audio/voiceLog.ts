// The voice feature's one log: a console line for the developer and, while a
// session's socket client exists, an entry forwarded to the service so that a
// failed conversation can be read on both sides.

export interface VoiceLogEntry {
  /** Milliseconds since the epoch, the board's clock when the entry was made. */
  at: number;
  source: string;
  message: string;
  data?: Record<string, unknown>;
}

export type VoiceLogForwarder = (entry: VoiceLogEntry) => void;

let forwarder: VoiceLogForwarder | null = null;

export function setVoiceLogForwarder(next: VoiceLogForwarder): void {
  forwarder = next;
}

/** Removes the forwarder only when it is still the given one, so a newer session's stays. */
export function clearVoiceLogForwarder(owner: VoiceLogForwarder): void {
  if (forwarder === owner) forwarder = null;
}

export function voiceLog(source: string, message: string, data?: Record<string, unknown>): void {
  const entry: VoiceLogEntry = { at: Date.now(), source, message };
  if (data !== undefined) entry.data = data;
  console.debug(`voice[${source}] ${message}`, data ?? '');
  forwarder?.(entry);
}

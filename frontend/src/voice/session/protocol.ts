// The voice socket's JSON messages, both ways: what the service may send, read
// from the socket's text and refused whole when it does not fit, and what the
// board sends, built here. protocol/voice-messages.json at the repository's root
// holds the examples both sides are tested against.
import type { VoiceLogEntry } from '../audio/voiceLog';

export const SERVICE_STATES = ['warming_up', 'transcribing', 'thinking', 'listening'] as const;
export type ServiceState = (typeof SERVICE_STATES)[number];

export type ServiceMessage =
  | { type: 'state'; state: ServiceState }
  /** `audio_bytes`: how much audio the turn held, so that none of it went missing unnoticed. */
  | { type: 'transcript'; text: string; audio_bytes: number }
  /** The options of the reply that follows. */
  | { type: 'choices'; options: string[] }
  | { type: 'reply'; text: string }
  | { type: 'error'; message: string };

export type BoardMessage =
  | { type: 'start'; sample_rate?: number }
  | { type: 'end_of_turn' }
  | { type: 'cancel' }
  | { type: 'say'; text: string }
  | { type: 'choice'; text: string }
  | ({ type: 'debug' } & VoiceLogEntry);

export type Received = { ok: true; message: ServiceMessage } | { ok: false; reason: string; cause?: unknown };

/** Opens a turn; the rate goes with it once the microphone is open. */
export const startMessage = (sampleRate?: number): BoardMessage =>
  sampleRate === undefined ? { type: 'start' } : { type: 'start', sample_rate: sampleRate };
export const endOfTurnMessage = (): BoardMessage => ({ type: 'end_of_turn' });
export const cancelMessage = (): BoardMessage => ({ type: 'cancel' });
export const sayMessage = (text: string): BoardMessage => ({ type: 'say', text });
export const choiceMessage = (option: string): BoardMessage => ({ type: 'choice', text: option });
export const debugMessage = (entry: VoiceLogEntry): BoardMessage => ({ type: 'debug', ...entry });

type Fields = Record<string, unknown>;

const show = (value: unknown): string => (value === undefined ? 'missing' : JSON.stringify(value));

const isState = (value: unknown): value is ServiceState => SERVICE_STATES.includes(value as ServiceState);
const isByteCount = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;
const isStrings = (value: unknown): value is string[] => Array.isArray(value) && value.every((v) => typeof v === 'string');

/** Each message the service sends, read from its fields, or why they do not make one. */
const readers: { [T in ServiceMessage['type']]: (fields: Fields) => ServiceMessage | string } = {
  state: ({ state }) => (isState(state) ? { type: 'state', state } : `"state" is one of ${SERVICE_STATES.join(', ')}, not ${show(state)}`),
  transcript: ({ text, audio_bytes }) => {
    if (typeof text !== 'string') return `a transcript's text is a string, not ${show(text)}`;
    if (!isByteCount(audio_bytes)) return `a transcript's audio_bytes is a whole number of bytes, not ${show(audio_bytes)}`;
    return { type: 'transcript', text, audio_bytes };
  },
  choices: ({ options }) => (isStrings(options) ? { type: 'choices', options } : `choices' options are a list of strings, not ${show(options)}`),
  reply: ({ text }) => (typeof text === 'string' ? { type: 'reply', text } : `a reply's text is a string, not ${show(text)}`),
  error: ({ message }) => (typeof message === 'string' ? { type: 'error', message } : `an error's message is a string, not ${show(message)}`),
};

const refuse = (reason: string, cause?: unknown): Received => (cause === undefined ? { ok: false, reason } : { ok: false, reason, cause });

/** Reads one text frame from the service; fields the board does not know are left out. */
export function parseServiceMessage(text: string): Received {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    return refuse(`not JSON: ${String(error)}`, error);
  }
  if (value === null || typeof value !== 'object') return refuse(`a message is a JSON object, not ${show(value)}`);
  if (Array.isArray(value)) return refuse('a message is a JSON object, not a list');
  const fields = value as Fields;
  const type = fields.type;
  if (typeof type !== 'string') return refuse(`a message names its type as a string, not ${show(type)}`);
  if (!Object.hasOwn(readers, type)) return refuse(`the service sends no "${type}" message`);
  const read = readers[type as ServiceMessage['type']](fields);
  return typeof read === 'string' ? refuse(read) : { ok: true, message: read };
}

// @vitest-environment node
// The board's side of the table both sides of the voice socket are tested against.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { VoiceLogEntry } from '../audio/voiceLog';
import {
  cancelMessage,
  choiceMessage,
  debugMessage,
  endOfTurnMessage,
  parseServiceMessage,
  sayMessage,
  SERVICE_STATES,
  startMessage,
  type BoardMessage,
} from './protocol';

interface Example {
  name: string;
  message: { type: string; [field: string]: unknown };
}

interface Table {
  from_board: Example[];
  from_service: Example[];
  not_from_service: { name: string; text: string; why: string }[];
}

const table = JSON.parse(readFileSync(new URL('../../../../protocol/voice-messages.json', import.meta.url), 'utf8')) as Table;

/** Each message the board sends, built from an example's fields. */
const builders: { [T in BoardMessage['type']]: (fields: Record<string, unknown>) => BoardMessage } = {
  start: ({ sample_rate }) => startMessage(sample_rate as number | undefined),
  end_of_turn: () => endOfTurnMessage(),
  cancel: () => cancelMessage(),
  say: ({ text }) => sayMessage(text as string),
  choice: ({ text }) => choiceMessage(text as string),
  debug: (fields) => debugMessage(fields as unknown as VoiceLogEntry),
};

const named = (examples: Example[]) => examples.map((example) => [example.name, example] as const);

describe('messages from the service', () => {
  it.each(named(table.from_service))('reads "%s" as exactly its message', (_name, example) => {
    expect(parseServiceMessage(JSON.stringify(example.message))).toEqual({ ok: true, message: example.message });
  });

  it.each(table.not_from_service.map((refused) => [refused.name, refused] as const))('refuses %s', (_name, refused) => {
    const read = parseServiceMessage(refused.text);
    expect(read.ok).toBe(false);
    expect(read.ok ? '' : read.reason).not.toBe('');
  });

  it('refuses every message that goes from the board', () => {
    const taken = table.from_board.filter((example) => parseServiceMessage(JSON.stringify(example.message)).ok);
    expect(taken.map((example) => example.name)).toEqual([]);
  });

  it('has an example of every state', () => {
    const states = table.from_service.filter((example) => example.message.type === 'state').map((example) => example.message.state);
    expect([...states].sort()).toEqual([...SERVICE_STATES].sort());
  });

  it('leaves out fields it does not know, so that a newer service still gets through', () => {
    expect(parseServiceMessage('{"type":"reply","text":"Done.","voice":"en-gb"}')).toEqual({
      ok: true,
      message: { type: 'reply', text: 'Done.' },
    });
  });

  it.each([
    ['not json', /^not JSON: SyntaxError/],
    ['7', /a JSON object, not 7/],
    ['{"text":"hi"}', /names its type as a string, not missing/],
    ['{"type":"hello"}', /no "hello" message/],
    ['{"type":"state","state":"sleeping"}', /warming_up, transcribing, thinking, listening, not "sleeping"/],
    ['{"type":"transcript","text":"hi","audio_bytes":1.5}', /audio_bytes is a whole number of bytes, not 1.5/],
    ['{"type":"choices","options":["api",2]}', /list of strings, not \["api",2\]/],
  ])('says what is wrong with %s', (text, reason) => {
    const read = parseServiceMessage(text);
    expect(read.ok ? '' : read.reason).toMatch(reason);
  });
});

describe('messages from the board', () => {
  it.each(named(table.from_board))('builds "%s"', (_name, example) => {
    const { type, ...fields } = example.message;
    const build = builders[type as BoardMessage['type']];
    expect(build, `no builder for "${type}"`).toBeDefined();
    expect(build(fields)).toEqual(example.message);
  });

  it('has an example of every message the board sends', () => {
    const types = new Set(table.from_board.map((example) => example.message.type));
    expect(Object.keys(builders).filter((type) => !types.has(type))).toEqual([]);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, type Settings, type VoiceHistoryPage, type VoiceTurn } from '../../api/client';
import type { CaptureCallbacks, CaptureOptions, VoiceCapture } from '../audio/capture';
import { Conversation } from './conversation';
import { Dictation } from './dictation';
import type { Phase } from './phases';
import type { BoardMessage, ServiceMessage } from './protocol';
import { TEXT_REJECTED, type TransportCallbacks } from './transport';
import {
  AWAIT_MS,
  MODE_KEY,
  MUTED_KEY,
  TEXT_DROPPED,
  TEXT_NO_ANSWER,
  TEXT_NO_PASSWORD,
  TEXT_PERMISSION,
  VoiceSession,
  type SessionEnvironment,
  type SessionTransport,
} from './voiceSession';


class FakeTransport implements SessionTransport {
  controls: BoardMessage[] = [];
  audio: number[] = [];
  closed = false;
  open = false;
  constructor(readonly callbacks: TransportCallbacks) {}
  send(pcm: ArrayBuffer) {
    if (this.open) this.audio.push(pcm.byteLength);
  }
  control(message: BoardMessage) {
    // Like the real client: nothing goes out while the socket is not open.
    if (this.open) this.controls.push(message);
  }
  close() {
    this.closed = true;
    this.open = false;
  }
  opens() {
    this.open = true;
    this.callbacks.onOpen();
  }
  drops() {
    this.open = false;
    this.callbacks.onRetry();
  }
  receives(message: ServiceMessage) {
    this.callbacks.onMessage(message);
  }
  types = () => this.controls.map((c) => c.type);
}

class FakeCapture implements VoiceCapture {
  sampleRate = 16000;
  muted: boolean[] = [];
  ducked: boolean[] = [];
  stopped = false;
  constructor(readonly callbacks: CaptureCallbacks) {}
  setMuted(muted: boolean) {
    this.muted.push(muted);
  }
  setDucked(ducked: boolean) {
    this.ducked.push(ducked);
  }
  flush() {
    return Promise.resolve();
  }
  close() {
    this.stopped = true;
  }
  get isDucked() {
    return this.ducked.at(-1) ?? false;
  }
}

const turn = (id: number, who: VoiceTurn['who'] = 'you'): VoiceTurn => ({ id, who, text: `turn ${id}` });
const historyPage = (ids: number[], hasMore: boolean): VoiceHistoryPage => ({ turns: ids.map((id) => turn(id)), has_more: hasMore });

interface RigOptions {
  token?: string;
  storage?: Record<string, string>;
  settings?: Settings | Error;
  /** How the microphone answers; by default it opens. */
  microphone?: 'opens' | 'held' | Error;
  history?: (before?: number) => Promise<VoiceHistoryPage>;
  supported?: boolean;
}

function rig(options: RigOptions = {}) {
  const transports: FakeTransport[] = [];
  const captures: FakeCapture[] = [];
  const captureOptions: CaptureOptions[] = [];
  const pendingMicrophones: { resolve: () => void; capture: FakeCapture }[] = [];
  const spoken: { engine: string; text: string; done: () => void }[] = [];
  const storage = new Map(Object.entries(options.storage ?? {}));
  const media = { installs: 0, uninstalls: 0, installed: false, toggle: null as null | (() => void) };
  const wake = { acquired: 0, released: 0, wanted: null as null | (() => boolean) };
  const speech = { primes: 0, stops: 0 };
  const history = vi.fn(options.history ?? (async () => historyPage([], false)));
  const clearHistory = vi.fn(async () => ({ cleared: true }));
  const dictationText = vi.fn(async () => ({ text: 'dictated words' }));

  const token = { saved: options.token ?? 'tok' };
  const env: SessionEnvironment = {
    readToken: () => token.saved,
    getSettings: () =>
      options.settings instanceof Error ? Promise.reject(options.settings) : Promise.resolve(options.settings ?? {}),
    createTransport: (given, callbacks) => {
      // As the browser's WebSocket does for a subprotocol it cannot send.
      if (/[\s,]|[^\x21-\x7e]/.test(given)) throw new DOMException('The subprotocol is invalid', 'SyntaxError');
      const transport = new FakeTransport(callbacks);
      transports.push(transport);
      return transport;
    },
    openCapture: (callbacks, given) => {
      captureOptions.push(given);
      const microphone = options.microphone ?? 'opens';
      if (microphone instanceof Error) return Promise.reject(microphone);
      const capture = new FakeCapture(callbacks);
      captures.push(capture);
      if (microphone === 'opens') return Promise.resolve(capture);
      return new Promise((resolve) => pendingMicrophones.push({ resolve: () => resolve(capture), capture }));
    },
    speech: {
      prime: () => (speech.primes += 1),
      speak: (engine, text, done) => spoken.push({ engine, text, done }),
      stop: () => (speech.stops += 1),
      supported: () => options.supported ?? true,
    },
    mediaSession: {
      install: (toggle) => {
        media.installs += 1;
        media.installed = true;
        media.toggle = toggle;
      },
      uninstall: () => {
        media.uninstalls += 1;
        media.installed = false;
      },
    },
    wakeLock: {
      acquire: (wanted) => {
        wake.acquired += 1;
        wake.wanted = wanted;
      },
      release: () => (wake.released += 1),
    },
    storage: { get: (key) => storage.get(key) ?? null, set: (key, value) => storage.set(key, value) },
    setTimer: (callback, ms) => setTimeout(callback, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    createConversation: (hooks) =>
      new Conversation(hooks, { voiceHistory: (before) => history(before), clearVoiceHistory: clearHistory }),
    createDictation: (callbacks) =>
      new Dictation(callbacks, {
        openCapture: async (given) => {
          const capture = new FakeCapture(given);
          given.onChunk(new ArrayBuffer(16000));
          return capture;
        },
        transcribe: dictationText,
        now: () => Date.now(),
        setTimer: (callback, ms) => setTimeout(callback, ms),
        clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
        setTicker: (callback, ms) => setInterval(callback, ms),
        clearTicker: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
      }),
  };
  const session = new VoiceSession(env);
  // Every phase the session went through after "off".
  const phases: Phase[] = [];
  session.subscribe(() => {
    const phase = session.snapshot().phase;
    if ((phases.at(-1) ?? 'off') !== phase) phases.push(phase);
  });
  return {
    session,
    token,
    view: () => session.snapshot(),
    transport: () => transports.at(-1)!,
    transports,
    capture: () => captures.at(-1)!,
    captures,
    captureOptions,
    pendingMicrophones,
    spoken,
    storage,
    media,
    wake,
    speech,
    history,
    clearHistory,
    dictationText,
    phases,
  };
}
type Rig = ReturnType<typeof rig>;

const settle = () => vi.advanceTimersByTimeAsync(0);

/** Opens the page, starts a session with the pill and lets the socket and microphone open. */
async function talking(r: Rig) {
  r.session.open();
  await settle();
  r.session.toggleSession();
  r.transport().opens();
  await settle();
}

function typed(r: Rig, text: string) {
  r.session.setDraft(text);
  r.session.send();
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'debug').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.isDesktopShell;
});

describe('VoiceSession phases', () => {
  const cases: [string, Record<string, string>, (r: Rig) => void | Promise<void>, Phase[]][] = [
    ['the pill in voice mode listens once the microphone is open', {}, () => {}, ['connecting', 'listening']],
    ['the pill in typing mode is ready without a microphone', { [MODE_KEY]: 'text' }, () => {}, ['connecting', 'ready']],
    [
      'a spoken turn: hearing, transcribing, thinking, speaking, then listening again',
      {},
      (r) => {
        r.capture().callbacks.onSpeechStart!();
        r.capture().callbacks.onEndOfTurn!();
        r.transport().receives({ type: 'state', state: 'transcribing' });
        r.transport().receives({ type: 'transcript', text: 'what is blocked', audio_bytes: 96000 });
        r.transport().receives({ type: 'state', state: 'thinking' });
        r.transport().receives({ type: 'reply', text: 'Ticket 7 is blocked.' });
        r.transport().receives({ type: 'state', state: 'listening' });
        r.spoken[0].done();
      },
      ['connecting', 'listening', 'hearing', 'transcribing', 'thinking', 'speaking', 'listening'],
    ],
    [
      'the first turn warms the recogniser up',
      {},
      (r) => r.transport().receives({ type: 'state', state: 'warming_up' }),
      ['connecting', 'listening', 'warming'],
    ],
    [
      'a reply with replies muted goes straight back to idle',
      { [MUTED_KEY]: '1' },
      (r) => {
        r.transport().receives({ type: 'state', state: 'thinking' });
        r.transport().receives({ type: 'reply', text: 'done' });
      },
      ['connecting', 'listening', 'thinking', 'listening'],
    ],
    [
      'a dropped socket reconnects and comes back idle',
      {},
      (r) => {
        r.transport().drops();
        r.transport().opens();
      },
      ['connecting', 'listening', 'reconnecting', 'listening'],
    ],
    [
      'switching to typing while listening shows ready',
      {},
      (r) => r.session.setMode('text'),
      ['connecting', 'listening', 'ready'],
    ],
    [
      'switching to typing while speaking stops the reply',
      {},
      (r) => {
        r.transport().receives({ type: 'reply', text: 'a long answer' });
        r.session.setMode('text');
      },
      ['connecting', 'listening', 'speaking', 'ready'],
    ],
    [
      'an answer that never comes gives up after 180 s',
      {},
      async (r) => {
        r.transport().receives({ type: 'state', state: 'thinking' });
        await vi.advanceTimersByTimeAsync(AWAIT_MS);
      },
      ['connecting', 'listening', 'thinking', 'listening'],
    ],
    ['the pill again ends the session', {}, (r) => r.session.toggleSession(), ['connecting', 'listening', 'off']],
  ];

  it.each(cases)('%s', async (_, storage, script, phases) => {
    const r = rig({ storage });
    await talking(r);
    await script(r);
    expect(r.phases).toEqual(phases);
  });

  it('"listening" from the service does not cut a reply being spoken short', async () => {
    const r = rig();
    await talking(r);
    r.transport().receives({ type: 'reply', text: 'an answer' });
    r.transport().receives({ type: 'state', state: 'listening' });
    expect(r.view().phase).toBe('speaking');
    expect(r.capture().isDucked).toBe(true);
    r.spoken[0].done();
    expect(r.view().phase).toBe('listening');
    expect(r.capture().isDucked).toBe(false);
  });

  it('the 180 s timer restarts with every sign of progress and warns when it runs out', async () => {
    const r = rig();
    await talking(r);
    r.transport().receives({ type: 'state', state: 'transcribing' });
    await vi.advanceTimersByTimeAsync(AWAIT_MS - 1000);
    r.transport().receives({ type: 'state', state: 'thinking' });
    await vi.advanceTimersByTimeAsync(AWAIT_MS - 1000);
    expect(r.view().awaiting).toBe(true);
    expect(r.view().banner).toBeNull();
    await vi.advanceTimersByTimeAsync(1000);
    expect(r.view().awaiting).toBe(false);
    expect(r.view().banner).toMatchObject({ text: TEXT_NO_ANSWER, error: false });
  });

  it('a reply spoken after a cut-off one keeps speaking when the first one reports its end late', async () => {
    const r = rig();
    await talking(r);
    r.transport().receives({ type: 'reply', text: 'first' });
    r.transport().receives({ type: 'reply', text: 'second' });
    r.spoken[0].done();
    expect(r.view().phase).toBe('speaking');
    expect(r.capture().isDucked).toBe(true);
    r.spoken[1].done();
    expect(r.view().phase).toBe('listening');
  });
});

describe('VoiceSession sessions and typed messages', () => {
  it('without a saved token the pill warns and nothing starts', async () => {
    const r = rig({ token: '' });
    r.session.open();
    r.session.toggleSession();
    expect(r.transports).toHaveLength(0);
    expect(r.view().phase).toBe('off');
    expect(r.view().banner).toMatchObject({ text: TEXT_NO_PASSWORD, error: false });
    typed(r, 'hello');
    expect(r.transports).toHaveLength(0);
    r.session.setDraft('');
    expect(r.wake.acquired).toBe(0);
  });

  it('a token no socket can carry reads as rejected, holds no wake lock, and no socket is tried until it changes', async () => {
    const r = rig({ token: 'pasted with spaces' });
    r.session.open();
    r.session.toggleSession();
    expect(r.view().phase).toBe('off');
    expect(r.view().banner).toMatchObject({ text: TEXT_REJECTED, error: false });
    typed(r, 'hello');
    r.session.toggleSession();
    expect(r.transports).toHaveLength(0);
    expect(r.captures).toHaveLength(0);
    expect(r.wake.acquired - r.wake.released).toBeLessThanOrEqual(0);
    r.session.setDraft('');
    r.token.saved = 'tok';
    r.session.toggleSession();
    expect(r.transports).toHaveLength(1);
    expect(r.view().phase).toBe('connecting');
  });

  it('a message typed while off starts a session without the microphone and goes out right after "start"', async () => {
    const r = rig();
    r.session.open();
    typed(r, '  what is in review  ');
    expect(r.view().draft).toBe('');
    expect(r.view().phase).toBe('connecting');
    expect(r.speech.primes).toBe(1);
    r.transport().opens();
    await settle();
    expect(r.transport().controls).toEqual([{ type: 'start' }, { type: 'say', text: 'what is in review' }]);
    expect(r.view().turns).toMatchObject([{ who: 'you', text: 'what is in review' }]);
    expect(r.captures).toHaveLength(0);
    expect(r.media.installs).toBe(0);
    expect(r.view().phase).toBe('listening');
  });

  it('a blank message sends nothing', () => {
    const r = rig();
    typed(r, ' \n ');
    expect(r.transports).toHaveLength(0);
  });

  it('a message sent on an open socket goes at once and waits for the answer', async () => {
    const r = rig();
    await talking(r);
    typed(r, 'file a ticket');
    expect(r.transport().controls.at(-1)).toEqual({ type: 'say', text: 'file a ticket' });
    expect(r.view().turns).toMatchObject([{ who: 'you', text: 'file a ticket' }]);
    expect(r.view().awaiting).toBe(true);
    expect(r.speech.stops).toBeGreaterThan(0);
  });

  it.each([
    ['with a message typed during the outage: it goes out and the notice is not spoken', ['are you back?'], []],
    ['without one: the notice is spoken once the socket is back', [], [TEXT_DROPPED]],
  ])('a question lost to a dropped socket, %s', async (_, messages, announced) => {
    const r = rig();
    await talking(r);
    r.capture().callbacks.onEndOfTurn!();
    expect(r.view().awaiting).toBe(true);
    r.transport().drops();
    expect(r.view()).toMatchObject({ phase: 'reconnecting', awaiting: false, dropped: true });
    for (const text of messages) typed(r, text);
    expect(r.view().turns).toEqual([]);
    r.transport().opens();
    expect(r.view().turns.map((t) => t.text)).toEqual(messages);
    const after = r.transport().controls.slice(r.transport().controls.findLastIndex((c) => c.type === 'start'));
    expect(after).toEqual([{ type: 'start', sample_rate: 16000 }, ...messages.map((text) => ({ type: 'say', text }))]);
    expect(r.spoken.map((s) => s.text)).toEqual(announced);
    r.transport().drops();
    r.transport().opens();
    expect(r.spoken.map((s) => s.text)).toEqual(announced);
  });

  it('the dropped notice is not spoken with replies muted, and goes when the next question is asked', async () => {
    const r = rig({ storage: { [MUTED_KEY]: '1' } });
    await talking(r);
    r.capture().callbacks.onEndOfTurn!();
    r.transport().drops();
    r.transport().opens();
    expect(r.spoken).toEqual([]);
    expect(r.view().dropped).toBe(true);
    typed(r, 'again');
    expect(r.view().dropped).toBe(false);
  });

  it.each([
    ['a rejected token, as a warning', 'the password was rejected — check Settings', false],
    ['six failed reopens, as an error', 'lost the connection to corvela — tap to try again', true],
  ])('a final close shows %s and ends everything', async (_, text, error) => {
    const r = rig();
    await talking(r);
    r.capture().callbacks.onEndOfTurn!();
    r.transport().callbacks.onClose(text, error);
    expect(r.view()).toMatchObject({ phase: 'off', banner: { text, error }, dropped: true, awaiting: false });
    expect(r.transport().closed).toBe(true);
    expect(r.capture().stopped).toBe(true);
    expect(r.wake.released).toBe(1);
    expect(r.media.installed).toBe(false);
  });

  it("an ended session's transport reporting its own close later changes nothing in the next session", async () => {
    const r = rig();
    await talking(r);
    const old = r.transport();
    r.session.toggleSession();
    r.session.toggleSession();
    old.callbacks.onClose('stopped', false);
    expect(r.view().phase).toBe('connecting');
    expect(r.view().banner).toBeNull();
    expect(r.transport().closed).toBe(false);
  });

  it('choices go with the next reply; a transcript in between drops them; one pick per reply', async () => {
    const r = rig();
    await talking(r);
    r.transport().receives({ type: 'choices', options: ['alpha', 'beta'] });
    r.transport().receives({ type: 'transcript', text: 'never mind', audio_bytes: 48000 });
    r.transport().receives({ type: 'reply', text: 'plain' });
    r.transport().receives({ type: 'choices', options: ['api', 'board'] });
    r.transport().receives({ type: 'reply', text: 'Which repository?' });
    const offered = r.view().turns.at(-1)!;
    expect(r.view().turns.map((t) => t.options ?? null)).toEqual([null, null, ['api', 'board']]);

    r.session.pick(offered.key, 'board');
    r.session.pick(offered.key, 'api');
    expect(r.transport().controls.filter((c) => c.type === 'choice')).toEqual([{ type: 'choice', text: 'board' }]);
    expect(r.view().turns.at(-1)!.answer).toBe('board');
    expect(r.view().awaiting).toBe(true);
    expect(r.capture().isDucked).toBe(false);
  });

  it('options cannot be picked while the session is off', async () => {
    const r = rig({ history: async () => ({ turns: [{ id: 1, who: 'corvela', text: 'Which?', options: ['a'] }], has_more: false }) });
    r.session.open();
    await settle();
    r.session.pick(r.view().turns[0].key, 'a');
    expect(r.view().turns[0].answer).toBeUndefined();
    expect(r.transports).toHaveLength(0);
  });

  it('an error from the service stops the wait and shows its message', async () => {
    const r = rig();
    await talking(r);
    r.transport().receives({ type: 'state', state: 'thinking' });
    r.transport().receives({ type: 'error', message: '' });
    expect(r.view()).toMatchObject({ awaiting: false, banner: { text: 'something went wrong', error: false } });
    r.transport().receives({ type: 'error', message: 'pocketsphinx is missing' });
    expect(r.view().banner?.text).toBe('pocketsphinx is missing');
  });

  it('an empty transcript ends the wait without a turn', async () => {
    const r = rig();
    await talking(r);
    r.capture().callbacks.onEndOfTurn!();
    r.transport().receives({ type: 'transcript', text: '', audio_bytes: 0 });
    expect(r.view().awaiting).toBe(false);
    expect(r.view().turns).toEqual([]);
  });

  it('leaving the page ends the session and gives everything back', async () => {
    const r = rig();
    await talking(r);
    r.session.close();
    expect(r.view().phase).toBe('off');
    expect(r.transport().closed).toBe(true);
    expect(r.capture().stopped).toBe(true);
    expect(r.wake.released).toBe(1);
    expect(r.media).toMatchObject({ installed: false });
    expect(console.info).toHaveBeenCalledWith('[voice] microphone closed — capture stopped');
  });
});

describe('VoiceSession microphone', () => {
  it('barge-in: talking over a reply stops it, cancels it and un-ducks', async () => {
    const r = rig();
    await talking(r);
    r.transport().receives({ type: 'reply', text: 'a long answer' });
    expect(r.capture().isDucked).toBe(true);
    const stops = r.speech.stops;
    r.capture().callbacks.onSpeechStart!();
    expect(r.speech.stops).toBe(stops + 1);
    expect(r.transport().controls.at(-1)).toEqual({ type: 'cancel' });
    expect(r.capture().isDucked).toBe(false);
    expect(r.view().phase).toBe('hearing');
  });

  it('muting while hearing cancels the turn; levels read 0 while muted', async () => {
    const r = rig();
    await talking(r);
    r.capture().callbacks.onLevel!(0.1);
    expect(r.view().level).toBe(0.1);
    r.capture().callbacks.onSpeechStart!();
    r.media.toggle!();
    expect(r.capture().muted.at(-1)).toBe(true);
    expect(r.transport().controls.at(-1)).toEqual({ type: 'cancel' });
    expect(r.view()).toMatchObject({ phase: 'listening', micMuted: true, level: 0 });
    r.capture().callbacks.onLevel!(0.1);
    expect(r.view().level).toBe(0);
    r.session.toggleMicMute();
    expect(r.capture().muted.at(-1)).toBe(false);
    expect(r.transport().types().filter((t) => t === 'cancel')).toHaveLength(1);
  });

  it('the microphone opens with the settings of this visit and announces its rate', async () => {
    const r = rig({
      settings: { vad_engine: 'silero', vad_mode: 'quality', silero_threshold: '0.7', tts_engine: 'local', voice_wake_lock: 'off' },
    });
    await talking(r);
    expect(r.captureOptions).toEqual([{ detector: 'silero', vadMode: 'quality', sileroThreshold: '0.7' }]);
    expect(r.transport().controls).toEqual([{ type: 'start' }, { type: 'start', sample_rate: 16000 }]);
    expect(r.wake.wanted!()).toBe(false);
    r.transport().receives({ type: 'reply', text: 'hi' });
    expect(r.spoken[0].engine).toBe('local');
  });

  it('until the settings arrive, or when they cannot be read, the defaults hold', async () => {
    const r = rig({ settings: new Error('offline') });
    await talking(r);
    expect(r.captureOptions).toEqual([{ detector: 'energy', vadMode: '', sileroThreshold: '' }]);
    expect(r.wake.wanted!()).toBe(true);
  });

  it.each([
    ['refused permission', Object.assign(new Error('denied'), { name: 'NotAllowedError' }), TEXT_PERMISSION],
    [
      'any other failure',
      Object.assign(new Error('Requested device not found'), { name: 'NotFoundError' }),
      'could not open the microphone: NotFoundError: Requested device not found',
    ],
  ])('a microphone that does not open (%s) switches to typing for good', async (_, error, text) => {
    const r = rig({ microphone: error });
    await talking(r);
    expect(r.view()).toMatchObject({ mode: 'text', phase: 'ready', banner: { text, error: false } });
    expect(r.storage.get(MODE_KEY)).toBe('text');
    expect(r.media.installed).toBe(false);
  });

  it.each([
    [false, 'the microphone stopped sending audio — close the app fully and reopen it'],
    [
      true,
      'the microphone stopped sending audio — check that corvela is allowed in System Settings → Privacy & Security → Microphone, then quit corvela and open it again',
    ],
  ])('a microphone that dies switches to typing for this visit only (desktop %s)', async (desktop, text) => {
    if (desktop) window.isDesktopShell = true;
    const r = rig();
    await talking(r);
    r.capture().callbacks.onInputDead!();
    expect(r.view()).toMatchObject({ mode: 'text', phase: 'ready', banner: { text } });
    expect(r.capture().stopped).toBe(true);
    expect(r.storage.get(MODE_KEY)).toBeUndefined();
    expect(r.transport().closed).toBe(false);
  });

  it.each([
    ['the session ended', (r: Rig) => r.session.toggleSession()],
    ['the mode changed to typing', (r: Rig) => r.session.setMode('text')],
  ])('a microphone that opens after %s is stopped at once', async (_, change) => {
    const r = rig({ microphone: 'held' });
    await talking(r);
    change(r);
    r.pendingMicrophones[0].resolve();
    await settle();
    expect(r.pendingMicrophones[0].capture.stopped).toBe(true);
    expect(r.media.installed).toBe(false);
  });

  it('switching to voice during a session opens the microphone once, however often it is asked', async () => {
    const r = rig({ storage: { [MODE_KEY]: 'text' }, microphone: 'held' });
    await talking(r);
    expect(r.captures).toHaveLength(0);
    r.session.setMode('voice');
    r.session.setMode('text');
    r.session.setMode('voice');
    expect(r.captures).toHaveLength(1);
    r.pendingMicrophones[0].resolve();
    await settle();
    expect(r.view().phase).toBe('listening');
    expect(r.storage.get(MODE_KEY)).toBe('voice');
    expect(r.media.installed).toBe(true);
  });

  it('muting replies is stored and stops a reply being spoken', async () => {
    const r = rig();
    await talking(r);
    r.transport().receives({ type: 'reply', text: 'answer' });
    r.session.toggleRepliesMuted();
    expect(r.storage.get(MUTED_KEY)).toBe('1');
    expect(r.view().phase).toBe('listening');
    expect(r.capture().isDucked).toBe(false);
    r.session.toggleRepliesMuted();
    expect(r.storage.get(MUTED_KEY)).toBe('0');
  });

  it('the speakers are primed once per visit', async () => {
    const r = rig();
    await talking(r);
    typed(r, 'one');
    r.session.setMode('text');
    r.session.setMode('voice');
    expect(r.speech.primes).toBe(1);
  });
});

describe('VoiceSession dictation', () => {
  it.each([
    ['', 'dictated words'],
    ['   ', 'dictated words'],
    ['Please file', 'Please file dictated words'],
    ['Please file  \n', 'Please file dictated words'],
  ])('appends to the draft %j', async (draft, expected) => {
    const r = rig({ storage: { [MODE_KEY]: 'text' } });
    r.session.setDraft(draft);
    r.session.toggleDictation();
    await settle();
    expect(r.view().dictation).toBe('recording');
    await vi.advanceTimersByTimeAsync(1000);
    r.session.toggleDictation();
    await settle();
    expect(r.view()).toMatchObject({ draft: expected, dictation: 'idle' });
  });

  it('switching mode cancels a dictation in flight', async () => {
    const r = rig({ storage: { [MODE_KEY]: 'text' } });
    r.dictationText.mockImplementation(() => new Promise(() => {}));
    r.session.toggleDictation();
    await settle();
    r.session.toggleDictation();
    await settle();
    expect(r.view().dictation).toBe('transcribing');
    r.session.setMode('voice');
    expect(r.view().dictation).toBe('idle');
  });
});

describe('VoiceSession history', () => {
  it('shows the newest page, loads earlier ones from the oldest id, and stops when none are left', async () => {
    const pages: Record<string, VoiceHistoryPage> = {
      newest: historyPage([51, 52, 53], true),
      51: historyPage([1, 2], true),
      1: historyPage([], true),
    };
    const r = rig({ history: async (before) => pages[before ?? 'newest'] });
    r.session.open();
    await settle();
    expect(r.view().turns.map((t) => t.id)).toEqual([51, 52, 53]);
    expect(r.view().scrollToEnd).toBe(1);
    r.session.loadEarlier();
    r.session.loadEarlier();
    expect(r.view().loadingEarlier).toBe(true);
    await settle();
    expect(r.view().turns.map((t) => t.id)).toEqual([1, 2, 51, 52, 53]);
    r.session.loadEarlier();
    await settle();
    expect(r.view().hasMore).toBe(false);
    r.session.loadEarlier();
    await settle();
    expect(r.history.mock.calls).toEqual([[undefined], [51], [1]]);
  });

  it('live turns stay after the history that arrives late', async () => {
    let answer: (page: VoiceHistoryPage) => void = () => {};
    const r = rig({ history: () => new Promise((resolve) => (answer = resolve)) });
    await talking(r);
    r.transport().receives({ type: 'transcript', text: 'now', audio_bytes: 32000 });
    answer(historyPage([4], false));
    await settle();
    expect(r.view().turns.map((t) => t.text)).toEqual(['turn 4', 'now']);
  });

  it('"New conversation" empties the list, stops the wait, and drops an earlier page still on its way', async () => {
    let earlier: (page: VoiceHistoryPage) => void = () => {};
    const r = rig({
      history: (before) => (before === undefined ? Promise.resolve(historyPage([9, 10], true)) : new Promise((resolve) => (earlier = resolve))),
    });
    await talking(r);
    r.session.loadEarlier();
    r.transport().receives({ type: 'state', state: 'thinking' });
    await r.session.newConversation();
    expect(r.view()).toMatchObject({ turns: [], awaiting: false, hasMore: false, loadingEarlier: false });
    expect(r.transport().closed).toBe(false);
    earlier(historyPage([7, 8], true));
    await settle();
    expect(r.view().turns).toEqual([]);
    r.session.loadEarlier();
    expect(r.history).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['the first page', async (r: Rig) => r.session.open(), 'could not load the conversation: the service is down'],
    [
      'an earlier page',
      async (r: Rig) => {
        r.history.mockResolvedValueOnce(historyPage([5], true));
        r.session.open();
        await settle();
        r.session.loadEarlier();
      },
      'could not load earlier turns: the service is down',
    ],
    ['the clearing', async (r: Rig) => void r.session.newConversation(), 'could not clear the conversation: the service is down'],
  ])('a failure to load %s is worded', async (_, act, text) => {
    const r = rig();
    const failure = new ApiError(503, '{"detail":"the service is down"}');
    r.history.mockRejectedValue(failure);
    r.clearHistory.mockRejectedValue(failure);
    await act(r);
    await settle();
    expect(r.view().banner?.text).toBe(text);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  TEXT_FAILED,
  TEXT_LOST,
  TEXT_NO_ANSWER,
  TEXT_REJECTED,
  TEXT_STOPPED,
  TEXT_UNREACHABLE,
  tokenFitsSocket,
  VoiceTransport,
  type SocketLike,
  type TransportEnvironment,
} from './transport';
import { voiceLog } from '../audio/voiceLog';

class FakeSocket implements SocketLike {
  readyState = 0;
  binaryType = 'blob';
  onopen: SocketLike['onopen'] = null;
  onmessage: SocketLike['onmessage'] = null;
  onerror: SocketLike['onerror'] = null;
  onclose: SocketLike['onclose'] = null;
  sent: (string | ArrayBuffer)[] = [];
  closeCalls = 0;

  constructor(
    readonly url: string,
    readonly protocols: string[],
  ) {}

  send(data: string | ArrayBuffer) {
    if (this.readyState !== 1) throw new Error('send on a socket that is not open');
    this.sent.push(data);
  }
  close() {
    this.closeCalls += 1;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  drop(code: number) {
    this.readyState = 3;
    this.onclose?.({ code });
  }
  fail() {
    this.onerror?.({});
  }
  /** The JSON text frames sent so far, parsed. */
  controls(): Record<string, unknown>[] {
    return this.sent.filter((d): d is string => typeof d === 'string').map((d) => JSON.parse(d));
  }
}

/** Sockets and timers under the test's control; time moves only with `advance`. */
function harness() {
  const sockets: FakeSocket[] = [];
  let now = 0;
  let timers: { at: number; callback: () => void; handle: number }[] = [];
  let next = 1;
  const env: TransportEnvironment = {
    openSocket: (url, protocols) => {
      const socket = new FakeSocket(url, protocols);
      sockets.push(socket);
      return socket;
    },
    setTimer: (callback, ms) => {
      timers.push({ at: now + ms, callback, handle: next });
      return next++;
    },
    clearTimer: (handle) => {
      timers = timers.filter((t) => t.handle !== handle);
    },
  };
  const events: string[] = [];
  const closes: [string, boolean][] = [];
  const messages: Record<string, unknown>[] = [];
  const callbacks = {
    onOpen: () => events.push('open'),
    onMessage: (m: Record<string, unknown>) => messages.push(m),
    onRetry: () => events.push('retry'),
    onClose: (text: string, error: boolean) => {
      events.push('close');
      closes.push([text, error]);
    },
  };
  function advance(ms: number) {
    const until = now + ms;
    for (;;) {
      const due = timers.filter((t) => t.at <= until).sort((a, b) => a.at - b.at)[0];
      if (!due) break;
      timers = timers.filter((t) => t !== due);
      now = due.at;
      due.callback();
    }
    now = until;
  }
  const last = () => sockets[sockets.length - 1];
  return { env, sockets, events, closes, messages, callbacks, advance, last, pending: () => timers.length };
}

let console$: { error: ReturnType<typeof vi.spyOn>; info: ReturnType<typeof vi.spyOn> };
beforeEach(() => {
  vi.spyOn(console, 'debug').mockImplementation(() => {});
  console$ = {
    error: vi.spyOn(console, 'error').mockImplementation(() => {}),
    info: vi.spyOn(console, 'info').mockImplementation(() => {}),
  };
  window.__CORVELA_API_BASE__ = 'http://127.0.0.1:8710/';
});
afterEach(() => {
  vi.restoreAllMocks();
  delete window.__CORVELA_API_BASE__;
});

describe('VoiceTransport', () => {
  it('opens the voice socket with the two subprotocols and array-buffer frames', () => {
    const h = harness();
    new VoiceTransport('tok123', h.callbacks, h.env);
    expect(h.last().url).toBe('ws://127.0.0.1:8710/api/voice/ws');
    expect(h.last().protocols).toEqual(['corvela.v1', 'corvela.token.tok123']);
    expect(h.last().binaryType).toBe('arraybuffer');
  });

  it('reopens after 1, 2, 4, 8, 15 and 15 s, then gives up with an error', () => {
    const h = harness();
    new VoiceTransport('t', h.callbacks, h.env);
    h.last().open();
    h.last().drop(1012);
    const delays = [1000, 2000, 4000, 8000, 15000, 15000];
    for (const [i, delay] of delays.entries()) {
      expect(h.sockets).toHaveLength(i + 1);
      h.advance(delay - 1);
      expect(h.sockets).toHaveLength(i + 1);
      h.advance(1);
      expect(h.sockets).toHaveLength(i + 2);
      h.last().drop(1006);
    }
    expect(h.events.filter((e) => e === 'retry')).toHaveLength(6);
    expect(h.closes).toEqual([[TEXT_LOST, true]]);
    expect(h.pending()).toBe(0);
    expect(console$.info).toHaveBeenCalledWith('voice: closed (1006) — reopening, try 6/6');
  });

  it('gives six fresh attempts after a reopen succeeds, even on the fifth try', () => {
    const h = harness();
    new VoiceTransport('t', h.callbacks, h.env);
    h.last().open();
    h.last().drop(1006);
    for (const delay of [1000, 2000, 4000, 8000]) {
      h.advance(delay);
      h.last().drop(1006);
    }
    h.advance(15000);
    h.last().open();
    h.last().drop(1006);
    // The next reopen is the first of a new run: one second, not fifteen.
    h.advance(1000);
    expect(h.sockets).toHaveLength(7);
    for (const delay of [2000, 4000, 8000, 15000, 15000]) {
      h.last().drop(1006);
      h.advance(delay);
    }
    expect(h.closes).toEqual([]);
    h.last().drop(1006);
    expect(h.closes).toEqual([[TEXT_LOST, true]]);
  });

  it.each([
    [1008, TEXT_REJECTED, false],
    [1011, TEXT_FAILED, true],
    [1000, 'connection closed (1000)', false],
    [4001, 'connection closed (4001)', false],
  ])('ends an established session on close code %i without reopening', (code, text, error) => {
    const h = harness();
    new VoiceTransport('t', h.callbacks, h.env);
    h.last().open();
    h.last().drop(code);
    h.advance(60_000);
    expect(h.sockets).toHaveLength(1);
    expect(h.closes).toEqual([[text, error]]);
  });

  it('reports a retry code on a client that never opened instead of reopening', () => {
    const h = harness();
    new VoiceTransport('t', h.callbacks, h.env);
    h.last().drop(1012);
    h.advance(60_000);
    expect(h.sockets).toHaveLength(1);
    expect(h.closes).toEqual([['connection closed (1012)', false]]);
  });

  it('says the service could not be reached when the first connection fails', () => {
    const h = harness();
    new VoiceTransport('t', h.callbacks, h.env);
    h.last().fail();
    h.last().drop(1006);
    h.advance(60_000);
    expect(h.sockets).toHaveLength(1);
    expect(h.closes).toEqual([[TEXT_UNREACHABLE, false]]);
    expect(console$.error).toHaveBeenCalledWith('voice: websocket error');
  });

  it('gives up on a first connection that never answers after 10 s', () => {
    const h = harness();
    new VoiceTransport('t', h.callbacks, h.env);
    h.advance(9_999);
    expect(h.last().closeCalls).toBe(0);
    h.advance(1);
    expect(h.last().closeCalls).toBe(1);
    expect(console$.error).toHaveBeenCalledWith('voice: no answer from 127.0.0.1:8710/api/voice/ws after 10000ms');
    h.last().drop(1006);
    h.advance(60_000);
    expect(h.sockets).toHaveLength(1);
    expect(h.closes).toEqual([[TEXT_NO_ANSWER, false]]);
  });

  it('treats a reopen that hangs as one more failed attempt', () => {
    const h = harness();
    new VoiceTransport('t', h.callbacks, h.env);
    h.last().open();
    h.last().drop(1006);
    h.advance(1000);
    h.advance(10_000);
    expect(h.last().closeCalls).toBe(1);
    h.last().drop(1006);
    expect(h.closes).toEqual([]);
    h.advance(2000);
    expect(h.sockets).toHaveLength(3);
  });

  it('drops audio and control messages while not open, and logs both ways', () => {
    const h = harness();
    const transport = new VoiceTransport('t', h.callbacks, h.env);
    transport.send(new ArrayBuffer(2048));
    transport.control({ type: 'start' });
    h.last().open();
    const frame = new ArrayBuffer(2048);
    transport.send(frame);
    transport.control({ type: 'start', sample_rate: 16000 });
    const sent = h.last().sent;
    expect(sent.filter((d) => d instanceof ArrayBuffer)).toEqual([frame]);
    const controls = h.last().controls();
    expect(controls.filter((c) => c.type !== 'debug')).toEqual([{ type: 'start', sample_rate: 16000 }]);
    const logged = controls.filter((c) => c.type === 'debug').map((c) => [c.message, c.data]);
    expect(logged).toEqual(
      expect.arrayContaining([
        ['dropped audio', { bytes: 2048 }],
        ['dropped', { type: 'start' }],
        ['open', { queued: 3 }],
        ['sent audio', { bytes: 2048 }],
        ['sent', { type: 'start' }],
      ]),
    );
  });

  it('sends the queued log first on open, keeping only the newest 200 entries', () => {
    const h = harness();
    new VoiceTransport('t', h.callbacks, h.env);
    for (let i = 0; i < 250; i += 1) voiceLog('test', `entry ${i}`, i % 2 ? { i } : undefined);
    h.last().open();
    const debug = h.last().controls();
    expect(debug).toHaveLength(201);
    expect(debug[0]).toMatchObject({ type: 'debug', source: 'test', message: 'entry 50' });
    expect(debug[0]).not.toHaveProperty('data');
    expect(debug[1]).toMatchObject({ message: 'entry 51', data: { i: 51 } });
    expect(debug[199].message).toBe('entry 249');
    expect(debug[200]).toMatchObject({ source: 'transport', message: 'open', data: { queued: 200 } });
    expect(typeof debug[0].at).toBe('number');
  });

  it('hands parsed frames to onMessage and skips binary and unparsable ones', () => {
    const h = harness();
    new VoiceTransport('t', h.callbacks, h.env);
    h.last().open();
    h.last().onmessage?.({ data: '{"type":"state","state":"thinking"}' });
    h.last().onmessage?.({ data: new ArrayBuffer(4) });
    h.last().onmessage?.({ data: 'not json' });
    h.last().onmessage?.({ data: '{"type":"reply","text":"hello"}' });
    expect(h.messages).toEqual([{ type: 'state', state: 'thinking' }, { type: 'reply', text: 'hello' }]);
    expect(console$.error).toHaveBeenCalledWith('voice: unparsable frame', 'not json', expect.any(SyntaxError));
    const received = h.last().controls().filter((c) => c.message === 'received').map((c) => c.data);
    expect(received).toEqual([
      { type: 'state', state: 'thinking' },
      { type: 'reply', chars: 5 },
    ]);
  });

  it('passes on no frame the service could not have sent, and logs why each was refused', () => {
    const h = harness();
    new VoiceTransport('t', h.callbacks, h.env);
    h.last().open();
    for (const data of ['{"type":"state","state":"sleeping"}', '{"type":"reply"}', '[]', '{"type":"say","text":"hi"}']) {
      h.last().onmessage?.({ data });
    }
    expect(h.messages).toEqual([]);
    const reasons = h.last().controls().filter((c) => c.message === 'refused').map((c) => (c.data as { reason: string }).reason);
    expect(reasons).toEqual([
      expect.stringContaining('"sleeping"'),
      expect.stringContaining("a reply's text"),
      expect.stringContaining('not a list'),
      expect.stringContaining('no "say" message'),
    ]);
    expect(console$.error).toHaveBeenCalledTimes(4);
  });

  it('closes for good: no reopen, "stopped" as a warning, no more forwarding', () => {
    const h = harness();
    const transport = new VoiceTransport('t', h.callbacks, h.env);
    h.last().open();
    h.last().drop(1006);
    transport.close();
    h.advance(60_000);
    expect(h.sockets).toHaveLength(1);

    const h2 = harness();
    const live = new VoiceTransport('t', h2.callbacks, h2.env);
    h2.last().open();
    live.close();
    h2.last().drop(1000);
    expect(h2.closes).toEqual([[TEXT_STOPPED, false]]);
    const before = h2.last().sent.length;
    voiceLog('test', 'after close');
    expect(h2.last().sent).toHaveLength(before);
  });
});

describe('tokenFitsSocket', () => {
  it.each([
    ['a generated token', 'Zk3_q-9xY.a~b', true],
    ['every other token character', "!#$%&'*+^`|", true],
    ['a space', 'two words', false],
    ['a comma', 'a,b', false],
    ['a separator', 'a/b', false],
    ['a double quote', 'a"b', false],
    ['non-ASCII', 'tökén', false],
    ['a control character', 'a\tb', false],
    ['a newline', 'a\n', false],
    ['empty', '', false],
  ])('%s', (_case, token, fits) => {
    expect(tokenFitsSocket(token)).toBe(fits);
  });
});

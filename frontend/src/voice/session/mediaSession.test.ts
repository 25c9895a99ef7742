import { describe, expect, it, vi } from 'vitest';
import { createMediaSessionBridge, keepAliveWav, MEDIA_TOGGLE_EVENT, type MediaSessionEnvironment } from './mediaSession';

function rig({ refuses = [] as string[], metadata = true, audio = true } = {}) {
  const target = new EventTarget();
  const handlers = new Map<string, (() => void) | null>();
  const session = {
    metadata: null as MediaMetadata | null,
    playbackState: 'none' as MediaSessionPlaybackState,
    setActionHandler: vi.fn((action: string, handler: (() => void) | null) => {
      if (refuses.includes(action)) throw new TypeError(`${action} is not supported`);
      handlers.set(action, handler);
    }),
  };
  const element = { loop: false, src: '', currentTime: 5, play: vi.fn(() => Promise.reject(new Error('no gesture'))), pause: vi.fn() };
  const createAudio = vi.fn(() => element as unknown as HTMLAudioElement);
  let now = 10_000;
  const env: MediaSessionEnvironment = {
    target: target as unknown as Window,
    mediaSession: session as unknown as MediaSession,
    makeMetadata: metadata ? (init) => init as MediaMetadata : undefined,
    createAudio: audio ? createAudio : undefined,
    createObjectURL: () => 'blob:keep-alive',
    now: () => now,
  };
  const bridge = createMediaSessionBridge(env);
  return {
    bridge,
    session,
    handlers,
    element,
    createAudio,
    press: () => target.dispatchEvent(new Event(MEDIA_TOGGLE_EVENT)),
    later: (ms: number) => (now += ms),
  };
}

describe('keepAliveWav', () => {
  it('is one second at 8000 Hz of samples alternating +3 and -3', () => {
    const wav = new DataView(keepAliveWav());
    expect(wav.byteLength).toBe(44 + 8000 * 2);
    expect(wav.getUint32(24, true)).toBe(8000);
    expect(wav.getUint32(40, true)).toBe(16000);
    const samples = Array.from({ length: 8000 }, (_, i) => wav.getInt16(44 + i * 2, true));
    expect(samples.slice(0, 4)).toEqual([3, -3, 3, -3]);
    expect(samples.every((s, i) => s === (i % 2 === 0 ? 3 : -3))).toBe(true);
  });
});

describe('MediaSessionBridge', () => {
  it('routes the window event and both actions to the latest toggle, ignoring presses within 400 ms', () => {
    const r = rig();
    const first = vi.fn();
    const latest = vi.fn();
    r.bridge.install(first);
    r.bridge.install(latest);
    r.press();
    r.later(399);
    r.press();
    r.handlers.get('pause')!();
    r.later(1);
    r.handlers.get('play')!();
    r.later(400);
    r.press();
    expect(first).not.toHaveBeenCalled();
    expect(latest).toHaveBeenCalledTimes(3);
    // The second install added nothing twice.
    expect(r.session.setActionHandler).toHaveBeenCalledTimes(2);
    expect(r.createAudio).toHaveBeenCalledTimes(1);
  });

  it('takes the session with metadata, "playing" and a looping keep-alive sound whose refusal is ignored', () => {
    const r = rig();
    r.bridge.install(() => {});
    expect(r.session.metadata).toEqual({ title: 'corvela voice', artist: 'press play/pause to mute the mic' });
    expect(r.session.playbackState).toBe('playing');
    expect(r.element).toMatchObject({ loop: true, src: 'blob:keep-alive' });
    expect(r.element.play).toHaveBeenCalled();
  });

  it('uninstalling gives everything back, and the sound is made only once per page', () => {
    const r = rig();
    const toggle = vi.fn();
    r.bridge.install(toggle);
    r.bridge.uninstall();
    r.later(1000);
    r.press();
    expect(toggle).not.toHaveBeenCalled();
    expect([...r.handlers.values()]).toEqual([null, null]);
    expect(r.session).toMatchObject({ metadata: null, playbackState: 'none' });
    expect(r.element.pause).toHaveBeenCalled();
    expect(r.element.currentTime).toBe(0);
    r.bridge.uninstall();
    expect(r.element.pause).toHaveBeenCalledTimes(1);
    r.bridge.install(toggle);
    r.press();
    expect(toggle).toHaveBeenCalledTimes(1);
    expect(r.createAudio).toHaveBeenCalledTimes(1);
  });

  it('skips what the browser lacks: an unsupported action, metadata, audio elements', () => {
    const r = rig({ refuses: ['play'], metadata: false, audio: false });
    const toggle = vi.fn();
    r.bridge.install(toggle);
    r.handlers.get('pause')!();
    expect(toggle).toHaveBeenCalledTimes(1);
    expect(r.session.metadata).toBeNull();
    expect(r.session.playbackState).toBe('playing');
    expect(() => r.bridge.uninstall()).not.toThrow();
  });
});

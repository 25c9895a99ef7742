import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createBrowserSpeech } from './browserSpeech';
import { createLocalSpeech, EMPTY_WAV } from './localSpeech';
import { realTimers } from './speaker';

// A reply whose speech text is exactly 260 characters: 20 s at 13 characters a second.
const REPLY_260 = 'word '.repeat(52).trim() + '.';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

class FakeUtterance {
  rate = 1;
  volume = 1;
  onend: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(readonly text: string) {}
}

function fakeSynthesis() {
  const spoken: FakeUtterance[] = [];
  const synthesis = {
    speaking: false,
    pending: false,
    cancel: vi.fn(() => {
      synthesis.speaking = false;
    }),
    speak: vi.fn((utterance: FakeUtterance) => {
      spoken.push(utterance);
      synthesis.speaking = true;
    }),
  };
  const speaker = createBrowserSpeech({
    ...realTimers,
    synthesis: () => synthesis as unknown as SpeechSynthesis,
    utterance: (text) => new FakeUtterance(text) as unknown as SpeechSynthesisUtterance,
  });
  return { speaker, synthesis, spoken };
}

class FakeAudio {
  src = '';
  onended: (() => void) | null = null;
  onerror: (() => void) | null = null;
  play = vi.fn(() => Promise.resolve());
  pause = vi.fn();
  load = vi.fn();
  removeAttribute(name: string) {
    if (name === 'src') this.src = '';
  }
}

function fakePlayback(synthesise: (text: string) => Promise<ArrayBuffer> = () => Promise.resolve(new ArrayBuffer(8))) {
  const elements: FakeAudio[] = [];
  const revoked: string[] = [];
  let urls = 0;
  const requests: string[] = [];
  const speaker = createLocalSpeech({
    ...realTimers,
    createAudio: () => {
      const audio = new FakeAudio();
      elements.push(audio);
      return audio as unknown as HTMLAudioElement;
    },
    synthesise: (text) => {
      requests.push(text);
      return synthesise(text);
    },
    createObjectURL: () => `blob:${++urls}`,
    revokeObjectURL: (url) => revoked.push(url),
  });
  return { speaker, elements, revoked, requests };
}

describe('BrowserSpeech', () => {
  it('speaks the speech text at rate 1.05 and finishes once on its end event', () => {
    const { speaker, spoken } = fakeSynthesis();
    const done = vi.fn();
    speaker.speak('## Next steps', done);
    expect(spoken[0].text).toBe('Next steps.');
    expect(spoken[0].rate).toBe(1.05);
    spoken[0].onend!();
    spoken[0].onerror!();
    vi.runAllTimers();
    expect(done).toHaveBeenCalledTimes(1);
  });

  it('ends a reply of 260 characters after 23 s when the platform never reports its end', () => {
    const { speaker } = fakeSynthesis();
    const done = vi.fn();
    speaker.speak(REPLY_260, done);
    vi.advanceTimersByTime(22_999);
    expect(done).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(done).toHaveBeenCalledTimes(1);
  });

  it('calls back at once for a reply with nothing to say, and primes with a silent utterance', () => {
    const { speaker, spoken } = fakeSynthesis();
    const done = vi.fn();
    speaker.speak('```\n```\n---', done);
    expect(done).toHaveBeenCalledTimes(1);
    speaker.prime();
    expect(spoken).toEqual([expect.objectContaining({ text: '', volume: 0 })]);
  });

  it('cancels only while something is spoken or pending', () => {
    const { speaker, synthesis } = fakeSynthesis();
    speaker.stop();
    expect(synthesis.cancel).not.toHaveBeenCalled();
    speaker.speak('one', () => {});
    speaker.speak('two', () => {});
    expect(synthesis.cancel).toHaveBeenCalledTimes(1);
  });
});

describe('LocalSpeech', () => {
  it('plays the service audio as an object URL and revokes the previous one', async () => {
    const { speaker, elements, revoked, requests } = fakePlayback();
    const first = vi.fn();
    speaker.speak('**first**', first);
    await vi.advanceTimersByTimeAsync(0);
    expect(requests).toEqual(['first']);
    expect(elements).toHaveLength(1);
    expect(elements[0].src).toBe('blob:1');
    elements[0].onended!();
    expect(first).toHaveBeenCalledTimes(1);

    speaker.speak('second', () => {});
    // Starting a new reply stops the old one, which revokes its URL.
    expect(revoked).toEqual(['blob:1']);
    await vi.advanceTimersByTimeAsync(0);
    expect(elements).toHaveLength(1);
    expect(elements[0].src).toBe('blob:2');
  });

  it('ends a reply of 260 characters after 28 s when playback never ends', async () => {
    const { speaker } = fakePlayback();
    const done = vi.fn();
    speaker.speak(REPLY_260, done);
    await vi.advanceTimersByTimeAsync(27_999);
    expect(done).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toHaveBeenCalledTimes(1);
  });

  it('never plays a reply stopped while its audio was fetched; the safety timer ends it', async () => {
    let deliver: (bytes: ArrayBuffer) => void = () => {};
    const { speaker, elements } = fakePlayback(() => new Promise((resolve) => (deliver = resolve)));
    const done = vi.fn();
    speaker.speak('hello', done);
    speaker.stop();
    deliver(new ArrayBuffer(8));
    await vi.advanceTimersByTimeAsync(0);
    expect(elements.every((el) => el.play.mock.calls.length === 0)).toBe(true);
    expect(done).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(8000 + (5 / 13) * 1000);
    expect(done).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['the synthesis fails', () => Promise.reject(new Error('503: busy')), () => {}],
    ['playback is refused', undefined, (el: FakeAudio) => el.play.mockRejectedValueOnce(new Error('NotAllowedError'))],
  ])('finishes at once when %s', async (_, synthesise, arrange) => {
    const { speaker, elements } = fakePlayback(synthesise);
    speaker.prime();
    arrange(elements[0]);
    const done = vi.fn();
    speaker.speak('hello', done);
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toHaveBeenCalledTimes(1);
  });

  it('primes with the empty WAV, and stopping rewinds the element and revokes its URL', async () => {
    const { speaker, elements, revoked } = fakePlayback();
    speaker.prime();
    expect(elements[0].src).toBe(EMPTY_WAV);
    expect(elements[0].play).toHaveBeenCalled();
    speaker.speak('hello', () => {});
    await vi.advanceTimersByTimeAsync(0);
    speaker.stop();
    expect(elements[0].pause).toHaveBeenCalled();
    expect(elements[0].load).toHaveBeenCalled();
    expect(elements[0].src).toBe('');
    expect(revoked).toEqual(['blob:1']);
  });
});

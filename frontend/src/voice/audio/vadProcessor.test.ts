// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { blockCounts } from './vadProcessor';
import { block } from '../detectors/testdata/fixtures';
import { drive } from './testdata/processorHarness';
import { toInt16 } from '../dsp/wav';

const LOUD = 0.1;
const QUIET = 0.005;
const defaults = { minSpeechMs: 180, hangoverMs: 1300, prerollMs: 800 };

describe('block counts', () => {
  it.each([
    [16000, { minSpeechBlocks: 23, hangoverBlocks: 163, prerollBlocks: 100, deadInputBlocks: 250, levelEvery: 6 }],
    [48000, { minSpeechBlocks: 68, hangoverBlocks: 488, prerollBlocks: 300, deadInputBlocks: 750, levelEvery: 19 }],
    [8000, { minSpeechBlocks: 11, hangoverBlocks: 81, prerollBlocks: 50, deadInputBlocks: 125, levelEvery: 3 }],
  ])('at %i Hz', (rate, counts) => {
    expect(blockCounts(defaults, rate)).toEqual(counts);
  });

  it('never counts fewer than one block', () => {
    expect(blockCounts({ minSpeechMs: 0, hangoverMs: 1, prerollMs: 0 }, 8000)).toMatchObject({
      minSpeechBlocks: 1,
      hangoverBlocks: 1,
      prerollBlocks: 1,
    });
  });
});

describe('VadProcessor turns', () => {
  it('needs 23 loud blocks in a row to start a turn at 16 kHz', () => {
    const p = drive();
    p.feed(block(LOUD), 22);
    p.feed(block(QUIET));
    p.feed(block(LOUD), 22);
    expect(p.flow()).toEqual(['detector']);
    p.feed(block(LOUD));
    // The pre-roll holds all 46 blocks so far: five full chunks go out at once.
    expect(p.flow()).toEqual(['detector', 'speech-start', ...Array(5).fill('audio')]);
  });

  it('starts a turn with the previous 99 blocks and the 23rd, in order', () => {
    const p = drive();
    // Quiet blocks that tell apart by their value, then the loud start.
    for (let i = 0; i < 150; i += 1) p.feed(block((i + 1) / 100_000));
    for (let i = 0; i < 23; i += 1) p.feed(block(LOUD + i / 1000));
    p.processor.receive({ type: 'flush' });
    const expected = [
      ...Array.from({ length: 77 }, (_, i) => (150 - 77 + i + 1) / 100_000),
      ...Array.from({ length: 23 }, (_, i) => LOUD + i / 1000),
    ].flatMap((v) => Array(128).fill(toInt16(Math.fround(v))));
    expect(p.samples()).toEqual(expected);
    expect(p.flow().slice(-2)).toEqual(['audio', 'flushed']);
  });

  it('ends a turn after 163 quiet blocks in a row; one loud block restarts the count', () => {
    const p = drive();
    p.feed(block(LOUD), 23);
    p.feed(block(QUIET), 162);
    p.feed(block(LOUD));
    p.feed(block(QUIET), 162);
    expect(p.of('speech-end')).toHaveLength(0);
    p.feed(block(QUIET));
    const flow = p.flow();
    expect(flow.slice(-2)).toEqual(['audio', 'speech-end']);
    // 23 + 162 + 1 + 163 blocks of 128 samples: 43 full chunks and 640 samples.
    const chunks = p.of('audio').map((m) => (m.pcm as ArrayBuffer).byteLength);
    expect(chunks.slice(0, -1).every((bytes) => bytes === 2048)).toBe(true);
    expect(chunks).toHaveLength(44);
    expect(chunks.at(-1)).toBe(640 * 2);
    p.feed(block(LOUD), 22);
    expect(p.of('speech-start')).toHaveLength(1);
  });

  it('transfers each chunk it posts instead of copying it', () => {
    const p = drive();
    p.feed(block(LOUD), 40);
    const index = p.posted.findIndex((m) => m.type === 'audio');
    expect(p.transfers[index]).toEqual([p.posted[index].pcm]);
  });

  it('flushes a partial chunk and answers, or only answers when nothing is pending', () => {
    const p = drive();
    p.processor.receive({ type: 'flush' });
    expect(p.flow()).toEqual(['detector', 'flushed']);
    p.feed(block(LOUD), 25);
    p.clear();
    p.processor.receive({ type: 'flush' });
    expect(p.flow()).toEqual(['audio', 'flushed']);
    expect((p.of('audio')[0].pcm as ArrayBuffer).byteLength).toBe(((25 * 128) % 1024) * 2);
  });

  it('records every block of a continuous capture and runs no detector', () => {
    const p = drive({ continuous: true, detector: 'silero' });
    p.feed(block(0.3), 16);
    expect(p.flow()).toEqual(['audio', 'audio']);
    expect(p.samples()).toEqual(Array(2048).fill(toInt16(Math.fround(0.3))));
  });

  it('posts the level every 6 blocks at 16 kHz', () => {
    const p = drive({ continuous: true });
    p.feed(block(0.25), 18);
    expect(p.of('level').map((m) => m.rms)).toEqual([0.25, 0.25, 0.25]);
  });
});

describe('VadProcessor dead input', () => {
  it('reports 250 zero blocks once, however long they last, and re-arms on one sample', () => {
    for (const continuous of [false, true]) {
      const p = drive({ continuous });
      p.feed(block(0), 249);
      expect(p.of('dead-input')).toHaveLength(0);
      p.feed(block(0));
      expect(p.of('dead-input')).toEqual([{ type: 'dead-input', blocks: 250 }]);
      p.feed(block(0), 1000);
      expect(p.of('dead-input')).toHaveLength(1);
      const one = block(0);
      one[77] = 1e-6;
      p.feed(one);
      expect(p.debug('input returned')).toHaveLength(1);
      p.feed(block(0), 250);
      expect(p.of('dead-input')).toHaveLength(2);
      expect(p.debug('input dead')).toHaveLength(2);
    }
  });
});

describe('VadProcessor detectors', () => {
  const weights = { fake: new Float32Array(1) };

  it.each([
    ['silero at 48 kHz', { detector: 'silero', sileroWeights: weights }, 48000, 'energy'],
    ['silero without weights', { detector: 'silero' }, 16000, 'energy'],
    ['webrtc at 48 kHz', { detector: 'webrtc' }, 48000, 'energy'],
    ['webrtc without its module', { detector: 'webrtc' }, 16000, 'energy'],
    ['an unknown engine', { detector: 'loud' }, 16000, 'energy'],
  ])('falls back to energy for %s', (_name, over, sampleRate, engine) => {
    const p = drive(over, { sampleRate });
    expect(p.of('detector')).toEqual([{ type: 'detector', engine }]);
    expect(p.debug('started')[0].data).toMatchObject({ engine, asked: over.detector, rate: sampleRate });
  });

  it('says silero refused to start when its network cannot be built', () => {
    const p = drive({ detector: 'silero', sileroWeights: weights });
    expect(p.of('detector')).toEqual([{ type: 'detector', engine: 'energy' }]);
    expect(p.debug('refused to start')[0]).toMatchObject({ source: 'sileroVad', data: { error: expect.stringContaining('silero') } });
  });

  it('raises the energy threshold threefold while ducked, with lines only on changes', () => {
    const p = drive();
    p.processor.receive({ type: 'ducked', value: true });
    p.feed(block(0.05), 30);
    expect(p.of('speech-start')).toHaveLength(0);
    p.processor.receive({ type: 'ducked', value: false });
    p.feed(block(0.05), 23);
    expect(p.of('speech-start')).toHaveLength(1);
    p.feed(block(0.05), 500);
    const lines = p.debug().map((m) => `${m.source} ${m.message}`);
    expect(lines).toEqual([
      'worklet started',
      'worklet ducked',
      'worklet ducked',
      'energyVad over threshold',
      'worklet speech-start',
      'worklet still speaking',
      'worklet still speaking',
      'worklet still speaking',
      'worklet still speaking',
    ]);
  });

  it('stamps debug lines with the audio clock to four decimals', () => {
    const p = drive();
    p.feed(block(QUIET), 7);
    p.feed(block(LOUD));
    expect(p.debug('over threshold')[0].data).toMatchObject({ at: 0.056, rms: expect.closeTo(LOUD, 6), threshold: 0.02 });
  });

  it('posts no debug lines when debugging is off', () => {
    const p = drive({ debug: false });
    p.feed(block(LOUD), 400);
    expect(p.debug()).toHaveLength(0);
    expect(p.of('speech-start')).toHaveLength(1);
  });
});

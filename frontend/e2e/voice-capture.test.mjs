// A spoken sentence through Chromium's fake microphone, the real capture and
// its audio-thread processor, and the voice socket client: for each of the
// three detectors, the socket gets "start", the turn's 2048-byte frames and
// "end_of_turn". The page is a bare probe built from the board's sources with
// the board's own build configuration; a stand-in server records the frames.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { chromium } from 'playwright-core';
import { CHROMIUM_FLAGS, eventually } from './harness.mjs';
import { startStandIn } from './voice-standin.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.dirname(here);

/** The test sentence between stretches of faint noise (exact zeros would be a dead microphone). */
function microphoneWav(file) {
  const wav = readFileSync(path.join(frontend, 'src/voice/testdata/sentence-16k.wav'));
  let at = 12;
  while (wav.toString('latin1', at, at + 4) !== 'data') at += 8 + wav.readUInt32LE(at + 4);
  const speech = wav.subarray(at + 8, at + 8 + wav.readUInt32LE(at + 4));
  const rate = 16000;
  const before = 2 * rate;
  const after = 4 * rate;
  const samples = before + speech.length / 2 + after;
  const out = Buffer.alloc(44 + samples * 2);
  out.write('RIFF', 0, 'latin1');
  out.writeUInt32LE(36 + samples * 2, 4);
  out.write('WAVEfmt ', 8, 'latin1');
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20);
  out.writeUInt16LE(1, 22);
  out.writeUInt32LE(rate, 24);
  out.writeUInt32LE(rate * 2, 28);
  out.writeUInt16LE(2, 32);
  out.writeUInt16LE(16, 34);
  out.write('data', 36, 'latin1');
  out.writeUInt32LE(samples * 2, 40);
  let seed = 12345;
  for (let i = 0; i < samples; i += 1) {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    const hiss = Math.round((seed / 2 ** 32 - 0.5) * 2 * 0.003 * 32767);
    const s = i >= before && i < before + speech.length / 2 ? speech.readInt16LE((i - before) * 2) : 0;
    out.writeInt16LE(Math.max(-32768, Math.min(32767, s + hiss)), 44 + i * 2);
  }
  writeFileSync(file, out);
}

describe('voice capture in Chromium', () => {
  const work = mkdtempSync(path.join(tmpdir(), 'corvela-voice-e2e-'));
  const served = path.join(work, 'build');
  let browser;
  let standIn;

  before(async () => {
    await build({
      configFile: path.join(frontend, 'vite.config.ts'),
      root: frontend,
      logLevel: 'warn',
      build: { outDir: served, emptyOutDir: true, rollupOptions: { input: path.join(here, 'voice-probe/index.html') } },
    });
    const wav = path.join(work, 'microphone.wav');
    microphoneWav(wav);
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      args: [
        ...CHROMIUM_FLAGS,
        '--autoplay-policy=no-user-gesture-required',
        '--use-fake-ui-for-media-stream',
        '--use-fake-device-for-media-stream',
        `--use-file-for-fake-audio-capture=${wav}`,
      ],
    });
    standIn = await startStandIn(served);
  });

  after(async () => {
    await browser?.close();
    await standIn?.stop();
    rmSync(work, { recursive: true, force: true });
  });

  for (const detector of ['energy', 'webrtc', 'silero']) {
    it(`streams a spoken turn with the ${detector} detector`, async () => {
      standIn.frames.length = 0;
      const context = await browser.newContext({ permissions: ['microphone'] });
      try {
        const page = await context.newPage();
        await page.goto(`${standIn.baseUrl}/e2e/voice-probe/index.html#detector=${detector}&token=probe-token`);
        const events = await eventually(
          async () => {
            const probe = await page.evaluate(() => window.probe);
            if (probe.failure) throw new Error(`capture failed: ${probe.failure}`);
            return probe.events.some(([name]) => name === 'end-of-turn') && probe;
          },
          45_000,
          'a whole spoken turn',
          250,
        ).then((probe) => probe.events.map(([name]) => name));
        const probe = await page.evaluate(() => window.probe);
        assert.deepEqual(probe.warnings, [], 'the detector asked for is the one running');
        assert.ok(events.indexOf('speech-start') < events.indexOf('end-of-turn'));

        assert.deepEqual(standIn.offered.at(-1), ['corvela.v1', 'corvela.token.probe-token']);
        const frames = standIn.frames.filter((f) => f.bytes !== undefined || f.text.type !== 'debug');
        const debug = standIn.frames.filter((f) => f.text?.type === 'debug').map((f) => f.text);
        const running = debug.find((d) => d.source === 'capture' && d.message === 'detector running');
        assert.deepEqual(running?.data, { engine: detector, asked: detector, fellBack: false, sampleRate: 16000 });
        assert.ok(debug.some((d) => d.source === 'worklet' && d.message === 'speech-start'));

        const starts = frames.findIndex((f) => f.text?.type === 'start' && f.text.sample_rate === 16000);
        const end = frames.findIndex((f) => f.text?.type === 'end_of_turn');
        assert.ok(starts >= 0 && end > starts, 'start with the rate, then the turn');
        const audio = frames.slice(starts + 1, end);
        assert.ok(audio.every((f) => f.bytes !== undefined), 'only audio between start and end_of_turn');
        const sizes = audio.map((f) => f.bytes);
        assert.ok(sizes.slice(0, -1).every((n) => n === 2048), `full frames of 2048 bytes: ${sizes}`);
        assert.ok(sizes.at(-1) > 0 && sizes.at(-1) <= 2048 && sizes.at(-1) % 2 === 0);
        // The sentence lasts 4.8 s: the turn holds most of it, pre-roll and hangover around it.
        const seconds = sizes.reduce((a, b) => a + b, 0) / 2 / 16000;
        assert.ok(seconds > 3 && seconds < 9, `a turn of ${seconds} s`);
      } finally {
        await context.close();
      }
    });
  }
});

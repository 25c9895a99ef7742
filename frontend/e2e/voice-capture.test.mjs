// A spoken sentence through Chromium's fake microphone, the real capture and
// its audio-thread processor, and the voice socket client, against the real
// service: for each of the three detectors, a turn starts, goes out in
// 2048-byte frames, ends with "end_of_turn", and the service's transcript
// accounts for every byte of it. The page is a bare probe built from the
// board's sources with the board's own build configuration and served by the
// service.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { chromium } from 'playwright-core';
import { microphoneWav, wavData } from './fakeMicrophone.mjs';
import { CHROMIUM_FLAGS, eventually, startService } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.dirname(here);

describe('voice capture in Chromium', () => {
  const work = mkdtempSync(path.join(tmpdir(), 'corvela-voice-e2e-'));
  const served = path.join(work, 'build');
  let browser;
  let service;

  before(async () => {
    await build({
      configFile: path.join(frontend, 'vite.config.ts'),
      root: frontend,
      logLevel: 'warn',
      build: { outDir: served, emptyOutDir: true, rollupOptions: { input: path.join(here, 'voice-probe/index.html') } },
    });
    const wav = path.join(work, 'microphone.wav');
    microphoneWav(wav, wavData(readFileSync(path.join(frontend, 'src/voice/detectors/testdata/sentence-16k.wav'))));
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
    service = await startService({ env: { CORVELA_DIST_DIR: served } });
  });

  after(async () => {
    await browser?.close();
    await service?.stop();
    rmSync(work, { recursive: true, force: true });
  });

  for (const detector of ['energy', 'webrtc', 'silero']) {
    it(`streams a spoken turn with the ${detector} detector`, async () => {
      const context = await browser.newContext({ permissions: ['microphone'] });
      try {
        const page = await context.newPage();
        await page.goto(`${service.baseUrl}/e2e/voice-probe/index.html#detector=${detector}&token=${service.token}`);
        const probe = await eventually(
          async () => {
            const seen = await page.evaluate(() => window.probe);
            if (seen.failure) throw new Error(`capture failed: ${seen.failure}`);
            const closed = seen.events.find(([name]) => name === 'close');
            if (closed) throw new Error(`the socket closed: ${closed[1]}`);
            const answered = seen.events.some(([name, m]) => name === 'message' && (m.type === 'transcript' || m.type === 'error'));
            return answered && seen;
          },
          60_000,
          "a spoken turn and the service's answer to it",
          250,
        );
        assert.deepEqual(probe.warnings, [], 'the detector asked for is the one running');
        const running = probe.log.find((l) => l.source === 'capture' && l.message === 'detector running');
        assert.deepEqual(running?.data, { engine: detector, asked: detector, fellBack: false, sampleRate: 16000 });
        assert.ok(probe.log.some((l) => l.source === 'transport' && l.message === 'sent' && l.data.type === 'end_of_turn'));
        assert.ok(!probe.log.some((l) => l.message === 'dropped audio' || l.message === 'dropped'), 'nothing dropped');

        const names = probe.events.map(([name]) => name);
        const start = names.indexOf('speech-start');
        const end = names.indexOf('end-of-turn');
        assert.ok(start >= 0 && end > start, `a turn: ${names.join(' ')}`);
        const sizes = probe.events.slice(start + 1, end).map(([name, bytes]) => {
          assert.equal(name, 'chunk');
          return bytes;
        });
        assert.ok(sizes.slice(0, -1).every((n) => n === 2048), `full frames of 2048 bytes: ${sizes}`);
        assert.ok(sizes.at(-1) > 0 && sizes.at(-1) <= 2048 && sizes.at(-1) % 2 === 0);
        const total = sizes.reduce((a, b) => a + b, 0);
        // The sentence lasts 4.8 s: the turn holds most of it, pre-roll and hangover around it.
        assert.ok(total / 2 / 16000 > 3 && total / 2 / 16000 < 9, `a turn of ${total / 2 / 16000} s`);

        const answer = probe.events.find(([name, m]) => name === 'message' && (m.type === 'transcript' || m.type === 'error'))[1];
        assert.equal(answer.type, 'transcript', JSON.stringify(answer));
        assert.equal(answer.audio_bytes, total, 'the service got every frame of the turn');
      } finally {
        await context.close();
      }
    });
  }
});

// What Chromium's fake microphone plays in the voice tests: 16 kHz speech from
// a WAV file or from espeak-ng, between stretches of faint noise (exact zeros
// would be a dead microphone by design), written as one WAV file.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const RATE = 16000;

/** The 16-bit samples of a WAV file's data chunk. */
export function wavData(wav) {
  let at = 12;
  while (wav.toString('latin1', at, at + 4) !== 'data') at += 8 + wav.readUInt32LE(at + 4);
  return wav.subarray(at + 8, at + 8 + wav.readUInt32LE(at + 4));
}

/** `text` spoken by espeak-ng as 16 kHz mono 16-bit samples. */
export function spoken(text) {
  const work = mkdtempSync(path.join(tmpdir(), 'corvela-speech-'));
  const env = { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: work };
  const options = { stdio: ['ignore', 'ignore', 'pipe'], env };
  try {
    const raw = path.join(work, 'raw.wav');
    const out = path.join(work, 'speech.wav');
    execFileSync('espeak-ng', ['-v', 'en-us', '-s', '150', '-w', raw, text], options);
    execFileSync('sox', [raw, '-r', String(RATE), '-c', '1', '-b', '16', out], options);
    return wavData(readFileSync(out));
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

/** Writes `speech` (16 kHz samples) to `file` with `beforeS` and `afterS` seconds of faint noise around it. */
export function microphoneWav(file, speech, { beforeS = 2, afterS = 4 } = {}) {
  const before = beforeS * RATE;
  const after = afterS * RATE;
  const samples = before + speech.length / 2 + after;
  const out = Buffer.alloc(44 + samples * 2);
  out.write('RIFF', 0, 'latin1');
  out.writeUInt32LE(36 + samples * 2, 4);
  out.write('WAVEfmt ', 8, 'latin1');
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20);
  out.writeUInt16LE(1, 22);
  out.writeUInt32LE(RATE, 24);
  out.writeUInt32LE(RATE * 2, 28);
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

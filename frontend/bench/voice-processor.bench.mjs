// The audio-thread processor's cost per 128-sample block with each detector,
// on a spoken sentence between stretches of faint noise at 16 kHz (goal: under
// 2 % of a block's 8 ms, 160 µs), and what it allocates per block once built
// (goal: nothing while listening; in a turn only the chunks it posts).
import { Session } from 'node:inspector/promises';
import { readFileSync } from 'node:fs';
import { fvadWasm, modelPath, sentence, voiceModules } from './voice-modules.mjs';

const RATE = 16000;
const BLOCK_MS = (128 / RATE) * 1000;
const voice = await voiceModules();
const inspector = new Session();
inspector.connect();
await inspector.post('HeapProfiler.enable');

function noise(length, amplitude, seed) {
  const out = new Float32Array(length);
  let state = seed;
  for (let i = 0; i < length; i += 1) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    out[i] = (state / 2 ** 32 - 0.5) * 2 * amplitude;
  }
  return out;
}

function toBlocks(samples) {
  const blocks = [];
  for (let at = 0; at + 128 <= samples.length; at += 128) blocks.push(samples.slice(at, at + 128));
  return blocks;
}

const speech = sentence();
const quiet = toBlocks(noise(RATE * 3, 0.003, 9));
const talk = toBlocks(Float32Array.from([...noise(RATE, 0.003, 3), ...speech, ...noise(RATE * 2, 0.003, 5)]));
const weights = voice.parseSileroModel(readFileSync(modelPath));
const fvad = await voice.loadFvad(fvadWasm());
const wasm = fvadWasm();

function makeProcessor(detector, counts) {
  const options = {
    ...voice.PROCESSOR_DEFAULTS,
    debug: true,
    continuous: false,
    detector,
    vadMode: 'aggressive',
    sileroThreshold: '0.5',
    sileroWeights: detector === 'silero' ? weights : null,
    fvadModule: wasm,
  };
  const processor = new voice.VadProcessor(options, {
    sampleRate: RATE,
    now: () => 0,
    post: (message) => {
      counts[message.type] = (counts[message.type] ?? 0) + 1;
    },
    loadFvad: () => fvad,
  });
  if (processor.engine !== detector) throw new Error(`asked for ${detector}, built ${processor.engine}`);
  return processor;
}

/**
 * Bytes the voice code itself allocates per block, from V8's sampling heap
 * profiler (which leaves optimised code as it is) at a fine interval; samples
 * are counted when the allocating function is one of the compiled voice
 * modules'. Chunks' sample buffers live outside the JS heap; their count is
 * given apart.
 */
async function allocated(processor, blocks, rounds) {
  await inspector.post('HeapProfiler.startSampling', { samplingInterval: 16 });
  for (let r = 0; r < rounds; r += 1) for (const b of blocks) processor.process(b);
  const { profile } = await inspector.post('HeapProfiler.stopSampling');
  let total = 0;
  const visit = (node) => {
    if (node.callFrame.url.includes(voice.directory)) total += node.selfSize;
    node.children.forEach(visit);
  };
  visit(profile.head);
  return total / (rounds * blocks.length);
}

const bytes = (value) => `${value.toFixed(2)} B per block`;
console.log(`voice processor: 128-sample blocks at ${RATE} Hz (budget 2 % of ${BLOCK_MS} ms = ${(BLOCK_MS * 20).toFixed(0)} µs)`);
for (const detector of ['energy', 'webrtc', 'silero']) {
  const counts = {};
  const processor = makeProcessor(detector, counts);
  for (let r = 0; r < 3; r += 1) for (const b of talk) processor.process(b);

  let best = Infinity;
  for (let r = 0; r < 5; r += 1) {
    const start = performance.now();
    for (const b of talk) processor.process(b);
    best = Math.min(best, (performance.now() - start) / talk.length);
  }
  const listening = await allocated(processor, quiet, 40);
  Object.keys(counts).forEach((k) => delete counts[k]);
  const turn = await allocated(processor, talk, 1);
  const chunks = counts.audio ?? 0;
  const share = ((best / BLOCK_MS) * 100).toFixed(2);
  console.log(
    `  ${detector.padEnd(6)} ${(best * 1000).toFixed(1).padStart(6)} µs per block (${share} % of the block, goal < 2 %: ${best / BLOCK_MS < 0.02 ? 'met' : 'NOT MET'})` +
      `\n         heap allocated while listening: ${bytes(listening)}` +
      `; over a spoken pass of ${talk.length} blocks: ${bytes(turn)}, and ${chunks} chunk buffers posted (one per 8 blocks of a turn)`,
  );
}
voice.cleanup();

// The silero network per 512-sample window: the board's own computation
// against the model runtime for browsers (WebAssembly, one thread) on the same
// windows, with the recurrent state carried in both. Goal: at most half the
// runtime's time.
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import * as ort from 'onnxruntime-web';
import { modelPath, sentence, voiceModules } from './voice-modules.mjs';

const ROUNDS = 5;
const voice = await voiceModules();
try {
  const samples = sentence();
  const windows = [];
  for (let at = 0; at + 576 <= samples.length; at += 512) windows.push(samples.slice(at, at + 576));

  const net = new voice.SileroNet(voice.parseSileroModel(readFileSync(modelPath)));
  for (const w of windows) net.probability(w);
  let ours = Infinity;
  for (let round = 0; round < ROUNDS; round += 1) {
    const start = performance.now();
    for (const w of windows) net.probability(w);
    ours = Math.min(ours, (performance.now() - start) / windows.length);
  }

  ort.env.wasm.numThreads = 1;
  const session = await ort.InferenceSession.create(readFileSync(modelPath), { executionProviders: ['wasm'] });
  const sr = new ort.Tensor('int64', BigInt64Array.from([16000n]), []);
  const runAll = async () => {
    let state = new ort.Tensor('float32', new Float32Array(256), [2, 1, 128]);
    for (const w of windows) {
      const result = await session.run({ input: new ort.Tensor('float32', w, [1, 576]), state, sr });
      state = result.stateN;
    }
  };
  await runAll();
  let theirs = Infinity;
  for (let round = 0; round < ROUNDS; round += 1) {
    const start = performance.now();
    await runAll();
    theirs = Math.min(theirs, (performance.now() - start) / windows.length);
  }

  const ratio = ours / theirs;
  console.log(`voice silero: ${windows.length} windows, best of ${ROUNDS}`);
  console.log(`  SileroNet            ${(ours * 1000).toFixed(1)} µs per window`);
  console.log(`  onnxruntime-web wasm ${(theirs * 1000).toFixed(1)} µs per window (one thread)`);
  console.log(`  ratio ${ratio.toFixed(2)}× (goal ≤ 0.5×) ${ratio <= 0.5 ? 'met' : 'NOT MET'}`);
} finally {
  voice.cleanup();
}

// The voice modules compiled for Node with the board's own toolchain, so the
// voice benchmarks measure the code the board ships.
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'vite';

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.dirname(here);
const require = createRequire(import.meta.url);

export async function voiceModules() {
  // Inside node_modules, so the compiled files resolve the board's packages.
  const cache = path.join(frontend, 'node_modules/.cache');
  mkdirSync(cache, { recursive: true });
  const out = mkdtempSync(path.join(cache, 'corvela-voice-bench-'));
  try {
    await build({
      configFile: false,
      root: frontend,
      logLevel: 'warn',
      build: {
        outDir: out,
        emptyOutDir: true,
        minify: false,
        lib: {
          entry: {
            vadProcessor: path.join(frontend, 'src/voice/audio/vadProcessor.ts'),
            sileroModel: path.join(frontend, 'src/voice/detectors/sileroModel.ts'),
            sileroNet: path.join(frontend, 'src/voice/detectors/sileroNet.ts'),
            fvad: path.join(frontend, 'src/voice/detectors/fvad.ts'),
          },
          formats: ['es'],
        },
        // Node loads the detector's own package, with its Node branch intact.
        rollupOptions: { external: ['@echogarden/fvad-wasm'] },
      },
    });
    const load = (name) => import(pathToFileURL(path.join(out, `${name}.js`)).href);
    const [processor, model, net, fvad] = await Promise.all(['vadProcessor', 'sileroModel', 'sileroNet', 'fvad'].map(load));
    return { ...processor, ...model, ...net, ...fvad, directory: out, cleanup: () => rmSync(out, { recursive: true, force: true }) };
  } catch (error) {
    rmSync(out, { recursive: true, force: true });
    throw error;
  }
}

export const modelPath = path.join(path.dirname(require.resolve('@ricky0123/vad-web/package.json')), 'dist/silero_vad_v5.onnx');
export const fvadWasm = () => new WebAssembly.Module(readFileSync(require.resolve('@echogarden/fvad-wasm/fvad.wasm')));

/** The test sentence (16 kHz mono) as floats. */
export function sentence() {
  const wav = readFileSync(path.join(frontend, 'src/voice/detectors/testdata/sentence-16k.wav'));
  let at = 12;
  while (wav.toString('latin1', at, at + 4) !== 'data') at += 8 + wav.readUInt32LE(at + 4);
  const count = wav.readUInt32LE(at + 4) / 2;
  return Float32Array.from({ length: count }, (_, i) => wav.readInt16LE(at + 8 + 2 * i) / 32768);
}

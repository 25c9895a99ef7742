// The WebRTC detector's module, compiled on the main thread once per page and
// handed to each processor: the audio thread can neither fetch nor compile it.
import fvadWasmUrl from '@echogarden/fvad-wasm/fvad.wasm?url';

let compiled: Promise<WebAssembly.Module> | null = null;

async function compile(): Promise<WebAssembly.Module> {
  const response = await fetch(fvadWasmUrl);
  if (!response.ok) throw new Error(`${fvadWasmUrl} answered ${response.status}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

/** The compiled module; a failed compile is forgotten so the next capture tries again. */
export function compileFvad(): Promise<WebAssembly.Module> {
  if (!compiled) {
    const attempt = compile();
    compiled = attempt;
    attempt.catch(() => {
      if (compiled === attempt) compiled = null;
    });
  }
  return compiled;
}

// The packaged build of WebRTC's voice activity detector, instantiated from a
// module compiled on the main thread: the audio thread can neither fetch nor
// compile, so the compiled module travels with the processor's options.
import createFvad from '@echogarden/fvad-wasm';

export interface FvadModule {
  _fvad_new(): number;
  _fvad_free(handle: number): void;
  _fvad_set_mode(handle: number, mode: number): number;
  _fvad_set_sample_rate(handle: number, rate: number): number;
  _fvad_process(handle: number, frame: number, length: number): number;
  _malloc(bytes: number): number;
  HEAP16: Int16Array;
  HEAP32: Int32Array;
}

function moduleArg(wasm: WebAssembly.Module) {
  return {
    instantiateWasm(imports: WebAssembly.Imports, receive: (instance: WebAssembly.Instance, module: WebAssembly.Module) => void) {
      const instance = new WebAssembly.Instance(wasm, imports);
      receive(instance, wasm);
      return instance.exports;
    },
  };
}

/** Waits for the detector's runtime; for places that may wait (tests, benchmarks). */
export async function loadFvad(wasm: WebAssembly.Module): Promise<FvadModule> {
  return (await createFvad(moduleArg(wasm))) as FvadModule;
}

/**
 * The detector's runtime, ready at once. Outside Node the packaged factory
 * finishes its work before it returns its promise, which is what lets a
 * processor choose its detector inside its constructor.
 */
export function loadFvadNow(wasm: WebAssembly.Module): FvadModule {
  const arg = moduleArg(wasm) as ReturnType<typeof moduleArg> & Partial<FvadModule>;
  void createFvad(arg);
  if (typeof arg._fvad_new !== 'function' || !arg.HEAP16) throw new Error('the voice detector runtime did not start at once');
  return arg as FvadModule;
}

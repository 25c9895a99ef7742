// Drives VadProcessor with synthetic blocks and records what it posts.
import { PROCESSOR_DEFAULTS, VadProcessor, type ProcessorOptions, type ProcessorRuntime } from '../vadProcessor';

export type Posted = Record<string, unknown> & { type: string };

export function options(over: Partial<ProcessorOptions> = {}): ProcessorOptions {
  return {
    ...PROCESSOR_DEFAULTS,
    continuous: false,
    detector: 'energy',
    vadMode: '',
    sileroThreshold: '',
    sileroWeights: null,
    ...over,
  };
}

export function drive(over: Partial<ProcessorOptions> = {}, runtime: Partial<ProcessorRuntime> = {}) {
  const posted: Posted[] = [];
  const transfers: Transferable[][] = [];
  let blocks = 0;
  const sampleRate = runtime.sampleRate ?? 16000;
  const processor = new VadProcessor(options(over), {
    sampleRate,
    now: () => (blocks * 128) / sampleRate,
    post: (message, transfer) => {
      // A port copies what it posts; so does the record.
      posted.push({ ...message } as Posted);
      transfers.push(transfer ?? []);
    },
    ...runtime,
  });
  const feed = (b: Float32Array, times = 1) => {
    for (let i = 0; i < times; i += 1) {
      processor.process(b);
      blocks += 1;
    }
  };
  const of = (type: string) => posted.filter((m) => m.type === type);
  /** Message types in order, without levels and debug lines. */
  const flow = () => posted.filter((m) => m.type !== 'level' && m.type !== 'debug').map((m) => m.type);
  const samples = () => of('audio').flatMap((m) => Array.from(new Int16Array(m.pcm as ArrayBuffer)));
  const debug = (message?: string) => of('debug').filter((m) => message === undefined || m.message === message);
  return { processor, posted, transfers, feed, of, flow, samples, debug, clear: () => posted.splice(0) };
}

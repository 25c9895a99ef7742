// The AudioWorklet module: registers "corvela-vad", a thin shell that hands
// each block to VadProcessor and carries its messages over the port.
import { loadFvadNow } from '../detectors/fvad';
import { PROCESSOR_NAME, VadProcessor, type ProcessorOptions } from './vadProcessor';

// The audio thread's globals, which the DOM library does not describe.
declare const sampleRate: number;
declare const currentTime: number;
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
  constructor(options?: unknown);
}
declare function registerProcessor(name: string, processor: unknown): void;

class CorvelaVad extends AudioWorkletProcessor {
  private readonly vad: VadProcessor;

  constructor(options: { processorOptions: ProcessorOptions }) {
    super(options);
    const port = this.port;
    this.vad = new VadProcessor(options.processorOptions, {
      sampleRate,
      now: () => currentTime,
      post: (message, transfer) => port.postMessage(message, transfer ?? []),
      loadFvad: loadFvadNow,
    });
    port.onmessage = (event) => this.vad.receive(event.data ?? {});
  }

  process(inputs: Float32Array[][]): boolean {
    this.vad.process(inputs[0]?.[0]);
    return true;
  }
}

registerProcessor(PROCESSOR_NAME, CorvelaVad);

// A bare voice session for the browser tests: the socket client and the
// microphone capture wired the way a voice page wires them, with what happens
// recorded on `window.probe`. Options come from the URL's fragment.
import { openCapture, type VoiceCapture } from '../../src/voice/capture';
import { VoiceTransport } from '../../src/voice/transport';

const params = new URLSearchParams(location.hash.slice(1));
const events: unknown[][] = [];
const warnings: string[] = [];
const probe = { events, warnings, failure: '' };
(window as unknown as { probe: typeof probe }).probe = probe;

const warn = console.warn.bind(console);
console.warn = (...args: unknown[]) => {
  warnings.push(args.map(String).join(' '));
  warn(...args);
};

let capture: VoiceCapture | null = null;
let opening = false;

const transport = new VoiceTransport(params.get('token') ?? '', {
  onOpen: () => {
    events.push(['open']);
    if (capture) transport.control({ type: 'start', sample_rate: capture.sampleRate });
    else transport.control({ type: 'start' });
    if (!opening) void startCapture();
  },
  onMessage: (message) => events.push(['message', message]),
  onRetry: () => events.push(['retry']),
  onClose: (text, error) => events.push(['close', text, error]),
});

async function startCapture() {
  opening = true;
  try {
    capture = await openCapture(
      {
        onChunk: (pcm) => {
          events.push(['chunk', pcm.byteLength]);
          transport.send(pcm);
        },
        onSpeechStart: () => events.push(['speech-start']),
        onEndOfTurn: () => {
          events.push(['end-of-turn']);
          transport.control({ type: 'end_of_turn' });
        },
        onInputDead: () => events.push(['input-dead']),
      },
      { detector: params.get('detector') ?? 'energy', vadMode: 'aggressive', sileroThreshold: '0.5' },
    );
    events.push(['capture', capture.sampleRate]);
    transport.control({ type: 'start', sample_rate: capture.sampleRate });
  } catch (error) {
    probe.failure = String(error);
  }
}

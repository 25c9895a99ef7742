// A bare voice session for the browser tests: the socket client and the
// microphone capture wired the way a voice page wires them, with what happens
// recorded on `window.probe`. Options come from the URL's fragment.
import { Capture, type VoiceCapture } from '../../src/voice/audio/capture';
import { VoiceTransport } from '../../src/voice/session/transport';

const params = new URLSearchParams(location.hash.slice(1));
const events: unknown[][] = [];
const warnings: string[] = [];
const log: { source: string; message: string; data: unknown }[] = [];
const probe = { events, warnings, log, failure: '' };
(window as unknown as { probe: typeof probe }).probe = probe;

const warn = console.warn.bind(console);
console.warn = (...args: unknown[]) => {
  warnings.push(args.map(String).join(' '));
  warn(...args);
};

// The voice log's console lines, as the service also receives them.
const debug = console.debug.bind(console);
console.debug = (...args: unknown[]) => {
  const line = /^voice\[(.*?)\] (.*)$/.exec(String(args[0]));
  if (line) log.push({ source: line[1], message: line[2], data: args[1] });
  debug(...args);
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
    capture = await Capture.open(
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

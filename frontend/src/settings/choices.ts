// The voice choices the board offers, as the service stores them: each group
// is one settings field, each tile one value, some with a sub-setting or a
// note shown while they are picked. A tile served by a local speech program
// names the program the service reports; its label and hint as written here
// are for a service that does not report one.
import type { SpeechEngines } from '../api/client';

export interface Tile {
  value: string;
  label: string;
  hint?: string;
  /** The finer setting offered under this tile while it is picked. */
  sub?: SubSetting;
  /** Shown under this tile while it is picked. */
  note?: (context: NoteContext) => string;
  /** The local speech program serving this tile, and the label and hint that go with its name. */
  engine?: EngineWording;
}

export interface EngineWording {
  kind: keyof SpeechEngines;
  label: string;
  /** Follows the program's name while it is installed. */
  hint: string;
}

export interface SubSetting {
  field: string;
  label: string;
  help: string;
  tiles: Tile[];
}

export interface ChoiceGroup {
  field: string;
  title: string;
  hint: string;
  tiles: Tile[];
  /** The toast after a tile of this group was saved. */
  confirm: (tile: Tile) => string;
}

export interface NoteContext {
  /** The host the speech model is downloaded from. */
  modelHost: string;
}

const SAVED = 'Saved as soon as you pick.';

const WHISPER_MODEL: SubSetting = {
  field: 'whisper_model',
  label: 'Whisper model',
  help: 'Bigger models hear you better and take longer to answer; the first utterance after a change waits for the new model to load, and downloads it if this machine has never used it.',
  tiles: [
    { value: 'tiny', label: 'tiny', hint: 'fastest, least accurate' },
    { value: 'base', label: 'base' },
    { value: 'small', label: 'small', hint: 'the default' },
    { value: 'medium', label: 'medium' },
    { value: 'large-v3', label: 'large-v3', hint: 'slowest, most accurate' },
  ],
};

const PIPER_VOICE: SubSetting = {
  field: 'piper_voice',
  label: 'Piper voice',
  help: 'The first reply after a change waits for the voice to load, and downloads it if this machine has never used it — tens of megabytes, once, then never again.',
  tiles: [
    { value: 'en_US-amy-low', label: 'Amy (low)', hint: 'US, smallest and fastest' },
    { value: 'en_US-amy-medium', label: 'Amy', hint: 'US' },
    { value: 'en_US-lessac-medium', label: 'Lessac', hint: 'US, the default' },
    { value: 'en_GB-alan-medium', label: 'Alan', hint: 'British' },
    { value: 'en_US-ryan-high', label: 'Ryan (high)', hint: 'US, largest and slowest' },
  ],
};

// Both lists run from least to most strict; the voice page uses the last while a reply plays.
const VAD_MODE: SubSetting = {
  field: 'vad_mode',
  label: 'Aggressiveness',
  help: 'More aggressive means a sound has to look more like speech to start a turn: fewer turns begun by a passing car, and a slightly better chance of losing a word said quietly.',
  tiles: [
    { value: 'quality', label: 'Least aggressive', hint: 'misses least, triggers most' },
    { value: 'low-bitrate', label: 'Somewhat aggressive' },
    { value: 'aggressive', label: 'Aggressive', hint: 'the default' },
    { value: 'very-aggressive', label: 'Very aggressive', hint: 'best in traffic, may drop a quiet word' },
  ],
};

const SILERO_THRESHOLD: SubSetting = {
  field: 'silero_threshold',
  label: 'Speech threshold',
  help: 'Stricter means a sound has to look more like a voice to start a turn: fewer turns begun by traffic, and a slightly better chance of losing a word said quietly.',
  tiles: [
    { value: '0.3', label: 'Least strict', hint: 'misses least, triggers most' },
    { value: '0.5', label: 'Balanced', hint: "the default, and silero's own" },
    { value: '0.7', label: 'Strict' },
    { value: '0.9', label: 'Very strict', hint: 'best in traffic, may drop a quiet word' },
  ],
};

export const CHOICE_GROUPS: ChoiceGroup[] = [
  {
    field: 'stt_engine',
    title: 'Speech to text (STT)',
    hint: SAVED,
    confirm: (tile) => `transcribing with ${tile.label}`,
    tiles: [
      {
        value: 'whisper',
        label: 'Local Whisper',
        hint: 'on this Mac — the audio never leaves it',
        sub: WHISPER_MODEL,
        engine: { kind: 'recognition', label: 'Local recognition', hint: 'on the machine running the API — the audio never leaves it' },
      },
      {
        value: 'openai',
        label: 'OpenAI Whisper (API)',
        hint: 'hosted — what you say is uploaded',
        note: () =>
          'Nothing to configure here: it needs CORVELA_OPENAI_API_KEY set on the machine running the API, and the key stays in that environment rather than being stored by corvela. Without it, speaking says so instead of quietly falling back to the local model.',
      },
    ],
  },
  {
    field: 'tts_engine',
    title: 'Text to speech (TTS)',
    hint: SAVED,
    confirm: (tile) => `replies spoken by ${tile.label}`,
    tiles: [
      { value: 'browser', label: 'Browser voice', hint: "this device's own — instant, robotic" },
      {
        value: 'local',
        label: 'Local TTS',
        hint: 'piper, on the machine running the API',
        sub: PIPER_VOICE,
        engine: { kind: 'synthesis', label: 'Local TTS', hint: 'on the machine running the API' },
      },
    ],
  },
  {
    field: 'vad_engine',
    title: 'Voice activity detection (VAD)',
    hint: 'Saved as soon as you pick — applied on the next voice session.',
    confirm: (tile) => `speech heard by ${tile.label}`,
    tiles: [
      { value: 'energy', label: 'Energy threshold', hint: 'loudness — the default, and fine indoors' },
      { value: 'webrtc', label: 'WebRTC VAD', hint: "Google's, and better in noise", sub: VAD_MODE },
      {
        value: 'silero',
        label: 'Silero VAD',
        hint: 'a neural one — best in noise, and downloads a model',
        sub: SILERO_THRESHOLD,
        note: ({ modelHost }) =>
          `Downloads a 2 MB model from ${modelHost} the first time you speak, and keeps it in this browser afterwards. It runs entirely on this device — nothing you say is uploaded — but the first voice session on a phone that cannot reach that host falls back to the energy threshold.`,
      },
    ],
  },
  {
    field: 'voice_wake_lock',
    title: 'Screen',
    hint: SAVED,
    confirm: (tile) => tile.label.toLowerCase(),
    tiles: [
      { value: 'on', label: 'Keep the screen on', hint: 'the default — while a session is open, and no longer' },
      { value: 'off', label: 'Let the screen sleep', hint: 'for an app that already keeps it on' },
    ],
  },
];

/** The tile as the service runs it: named after the program it reports, else as written. */
export function asReported(tile: Tile, speech: SpeechEngines | undefined): Tile {
  const reported = tile.engine && speech?.[tile.engine.kind];
  if (!tile.engine || !reported) return tile;
  const name = reported.version ? `${reported.engine} ${reported.version}` : reported.engine;
  const hint = reported.found ? `${name}, ${tile.engine.hint}` : `${name} — not installed on the machine running the API`;
  return { ...tile, label: tile.engine.label, hint };
}

/** The toast after a sub-setting's tile was saved. */
export const confirmSub = (sub: SubSetting, tile: Tile): string => `${sub.label}: ${tile.label}`;

// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { DEFAULT_VOICE_SETTINGS, voiceSettings } from './voiceSettings';

describe('voiceSettings', () => {
  it.each([
    ['none saved', {}, DEFAULT_VOICE_SETTINGS],
    [
      'every one saved',
      { tts_engine: 'local', vad_engine: 'webrtc', vad_mode: 'aggressive', silero_threshold: '0.7', voice_wake_lock: 'off' },
      { ttsEngine: 'local', vadEngine: 'webrtc', vadMode: 'aggressive', sileroThreshold: '0.7', wakeLockWanted: false },
    ],
    [
      'values that are not text',
      { tts_engine: null, vad_engine: 3, vad_mode: ['quality'], silero_threshold: 0.7, voice_wake_lock: false },
      DEFAULT_VOICE_SETTINGS,
    ],
    ['the wake lock on', { voice_wake_lock: 'on' }, DEFAULT_VOICE_SETTINGS],
  ])('%s', (_case, settings, wanted) => {
    expect(voiceSettings(settings)).toEqual(wanted);
  });
});

// The settings a voice visit runs with, read from the service's settings.
import type { Settings } from '../../api/client';

export interface VoiceSettings {
  ttsEngine: string;
  vadEngine: string;
  vadMode: string;
  sileroThreshold: string;
  wakeLockWanted: boolean;
}

/** What holds until the settings are read, and when they cannot be. */
export const DEFAULT_VOICE_SETTINGS: VoiceSettings = {
  ttsEngine: 'browser',
  vadEngine: 'energy',
  vadMode: '',
  sileroThreshold: '',
  wakeLockWanted: true,
};

export function voiceSettings(settings: Settings): VoiceSettings {
  const text = (field: string, fallback: string) => (typeof settings[field] === 'string' ? (settings[field] as string) : fallback);
  return {
    ttsEngine: text('tts_engine', DEFAULT_VOICE_SETTINGS.ttsEngine),
    vadEngine: text('vad_engine', DEFAULT_VOICE_SETTINGS.vadEngine),
    vadMode: text('vad_mode', DEFAULT_VOICE_SETTINGS.vadMode),
    sileroThreshold: text('silero_threshold', DEFAULT_VOICE_SETTINGS.sileroThreshold),
    wakeLockWanted: settings.voice_wake_lock !== 'off',
  };
}

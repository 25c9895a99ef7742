import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Settings, SpeechEngine, SpeechEngines } from '../api/client';
import { renderInApp, settle, toasts } from '../shared/testing/render';

const api = vi.hoisted(() => ({
  getSettings: vi.fn(),
  putSettings: vi.fn(),
  listTickets: vi.fn(),
  getNetwork: vi.fn(),
  features: vi.fn(),
}));
vi.mock('../api/client', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../api/client')>()),
  ...api,
}));

import { ApiError, readToken, storeToken } from '../api/client';
import { SettingsPage } from './SettingsPage';

const stored = (fields: Settings = {}): Settings => ({
  working_dir: '~/code',
  stt_engine: 'whisper',
  whisper_model: 'small',
  tts_engine: 'browser',
  piper_voice: 'en_US-lessac-medium',
  vad_engine: 'energy',
  vad_mode: 'aggressive',
  silero_threshold: '0.5',
  voice_wake_lock: 'on',
  ...fields,
});

async function show(settings: Settings = stored(), authError = false) {
  api.getSettings.mockResolvedValue(settings);
  const onSaved = vi.fn();
  renderInApp(<SettingsPage authError={authError} onSaved={onSaved} />);
  await settle();
  return { onSaved };
}

const group = (title: string) => screen.getByRole('radiogroup', { name: title });
const tile = (groupTitle: string, label: string) => within(group(groupTitle)).getByRole('radio', { name: label });
/** The values picked in a group itself, not in the sub-setting that opens inside it. */
const picked = (groupTitle: string) => {
  const own = group(groupTitle);
  return within(own)
    .queryAllByRole('radio', { checked: true })
    .filter((radio) => radio.closest('[role="radiogroup"]') === own)
    .map((radio) => radio.getAttribute('data-value'));
};

/** A save that answers only when the test says so. */
function pendingSave() {
  let answer!: (value: Settings) => void;
  let fail!: (error: unknown) => void;
  api.putSettings.mockReturnValueOnce(
    new Promise<Settings>((resolve, reject) => {
      answer = resolve;
      fail = reject;
    }),
  );
  return { answer: (value: Settings) => answer(value), fail: (error: unknown) => fail(error) };
}

beforeEach(() => {
  for (const fn of Object.values(api)) fn.mockReset();
  api.putSettings.mockImplementation(async (body: Settings) => body);
  api.getNetwork.mockResolvedValue({ addresses: [], lan_address: '', port: 8710, listening: false, error: '', board_url: '', fixed_by: null });
  // A service that does not report its speech programs.
  api.features.mockResolvedValue({ prds: true });
  storeToken('');
});
afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
});

describe('SettingsPage voice choices', () => {
  it('saves the whole object as loaded with the one field changed, fields it does not know included', async () => {
    const loaded = stored({ newer_field: { nested: [1, 'two'] }, stt_engine: 'whisper' });
    await show(loaded);
    fireEvent.click(tile('Speech to text (STT)', 'OpenAI Whisper (API)'));
    await settle();
    expect(api.putSettings).toHaveBeenCalledTimes(1);
    expect(api.putSettings).toHaveBeenCalledWith({ ...loaded, stt_engine: 'openai' });
    expect(picked('Speech to text (STT)')).toEqual(['openai']);
  });

  it.each([
    ['Speech to text (STT)', 'OpenAI Whisper (API)', 'transcribing with OpenAI Whisper (API)', { stt_engine: 'openai' }],
    ['Text to speech (TTS)', 'Local TTS', 'replies spoken by Local TTS', { tts_engine: 'local' }],
    ['Voice activity detection (VAD)', 'WebRTC VAD', 'speech heard by WebRTC VAD', { vad_engine: 'webrtc' }],
    ['Screen', 'Let the screen sleep', 'let the screen sleep', { voice_wake_lock: 'off' }],
    ['Whisper model', 'tiny', 'Whisper model: tiny', { whisper_model: 'tiny' }],
  ])('%s → %s confirms "%s"', async (groupTitle, label, confirmation, change) => {
    await show();
    fireEvent.click(tile(groupTitle, label));
    await settle();
    expect(api.putSettings).toHaveBeenCalledWith({ ...stored(), ...change });
    expect(toasts()).toEqual([confirmation]);
  });

  it('answers Enter and Space like a click, and opens the picked tile’s sub-setting', async () => {
    await show();
    expect(screen.queryByRole('radiogroup', { name: 'Piper voice' })).toBeNull();
    fireEvent.keyDown(tile('Text to speech (TTS)', 'Local TTS'), { key: 'Enter' });
    await settle();
    expect(picked('Text to speech (TTS)')).toEqual(['local']);
    expect(picked('Piper voice')).toEqual(['en_US-lessac-medium']);
    fireEvent.keyDown(tile('Piper voice', 'Alan'), { key: ' ' });
    await settle();
    expect(api.putSettings).toHaveBeenLastCalledWith({ ...stored(), tts_engine: 'local', piper_voice: 'en_GB-alan-medium' });
    expect(toasts()).toEqual(['replies spoken by Local TTS', 'Piper voice: Alan']);
  });

  it('sends nothing for the tile already picked', async () => {
    await show();
    fireEvent.click(tile('Screen', 'Keep the screen on'));
    fireEvent.keyDown(tile('Speech to text (STT)', 'Local Whisper'), { key: 'Enter' });
    await settle();
    expect(api.putSettings).not.toHaveBeenCalled();
  });

  it('does nothing while a save runs, with every tile disabled and out of the tab order', async () => {
    await show();
    const save = pendingSave();
    fireEvent.click(tile('Screen', 'Let the screen sleep'));
    await settle();
    const radios = screen.getAllByRole('radio');
    expect(radios.every((radio) => radio.getAttribute('aria-disabled') === 'true' && radio.tabIndex === -1)).toBe(true);
    fireEvent.click(tile('Speech to text (STT)', 'OpenAI Whisper (API)'));
    fireEvent.keyDown(tile('Voice activity detection (VAD)', 'Silero VAD'), { key: ' ' });
    await settle();
    expect(api.putSettings).toHaveBeenCalledTimes(1);
    save.answer({ ...stored(), voice_wake_lock: 'off' });
    await settle();
    expect(tile('Screen', 'Keep the screen on').getAttribute('aria-disabled')).toBe('false');
    expect(picked('Screen')).toEqual(['off']);
  });

  it('keeps the saved selection when a save fails, and says why', async () => {
    await show();
    const save = pendingSave();
    fireEvent.click(tile('Voice activity detection (VAD)', 'Silero VAD'));
    save.fail(new ApiError(422, '{"detail":"vad_engine must be one of energy, webrtc"}'));
    await settle();
    expect(picked('Voice activity detection (VAD)')).toEqual(['energy']);
    expect(toasts()).toEqual(['vad_engine must be one of energy, webrtc']);
  });

  it('picks no tile for a stored value it does not list, and saves the one picked', async () => {
    await show(stored({ stt_engine: 'some-newer-engine' }));
    expect(picked('Speech to text (STT)')).toEqual([]);
    expect(screen.queryByRole('radiogroup', { name: 'Whisper model' })).toBeNull();
    fireEvent.click(tile('Speech to text (STT)', 'Local Whisper'));
    await settle();
    expect(api.putSettings).toHaveBeenCalledWith(stored({ stt_engine: 'whisper' }));
  });

  it('offers nothing to pick until the settings load', async () => {
    api.getSettings.mockRejectedValue(new Error('offline'));
    renderInApp(<SettingsPage authError={false} onSaved={vi.fn()} />);
    await settle();
    fireEvent.click(tile('Screen', 'Let the screen sleep'));
    await settle();
    expect(api.putSettings).not.toHaveBeenCalled();
    expect(screen.queryAllByRole('radio', { checked: true })).toEqual([]);
  });

  it('names the host the speech model comes from under Silero', async () => {
    await show(stored({ vad_engine: 'silero' }));
    expect(picked('Speech threshold')).toEqual(['0.5']);
    screen.getByText(new RegExp(`Downloads a 2 MB model from ${window.location.host} the first time you speak`));
  });
});

describe('SettingsPage speech programs', () => {
  const engine = (fields: Partial<SpeechEngine>): SpeechEngine => ({
    engine: 'espeak-ng',
    program: 'espeak-ng',
    path: '/usr/bin/espeak-ng',
    version: null,
    found: true,
    ...fields,
  });
  const reported = (recognition: Partial<SpeechEngine>, synthesis: Partial<SpeechEngine>): SpeechEngines => ({
    recognition: engine({ engine: 'pocketsphinx', program: 'pocketsphinx_continuous', path: '/usr/bin/pocketsphinx_continuous', ...recognition }),
    synthesis: engine(synthesis),
  });
  /** The label and hint of each of a group's own tiles, its sub-setting's left out. */
  const shown = (groupTitle: string) => {
    const own = group(groupTitle);
    return within(own)
      .getAllByRole('radio')
      .filter((radio) => radio.closest('[role="radiogroup"]') === own)
      .map((radio) => `${radio.querySelector('.corvela-tile-label')?.textContent} | ${radio.querySelector('.corvela-tile-hint')?.textContent}`);
  };
  const OPENAI = 'OpenAI Whisper (API) | hosted — what you say is uploaded';
  const BROWSER = "Browser voice | this device's own — instant, robotic";

  it.each([
    [
      'names the programs the service reports',
      () => Promise.resolve({ prds: true, speech: reported({}, { version: '1.51' }) }),
      'Local recognition | pocketsphinx, on the machine running the API — the audio never leaves it',
      'Local TTS | espeak-ng 1.51, on the machine running the API',
    ],
    [
      'says a reported program is not installed',
      () => Promise.resolve({ prds: true, speech: reported({ found: false }, { found: false, path: null }) }),
      'Local recognition | pocketsphinx — not installed on the machine running the API',
      'Local TTS | espeak-ng — not installed on the machine running the API',
    ],
    [
      'keeps the written wording for a service that does not report them',
      () => Promise.resolve({ prds: true }),
      'Local Whisper | on this Mac — the audio never leaves it',
      'Local TTS | piper, on the machine running the API',
    ],
    [
      'keeps the written wording when the service cannot be asked',
      () => Promise.reject(new Error('offline')),
      'Local Whisper | on this Mac — the audio never leaves it',
      'Local TTS | piper, on the machine running the API',
    ],
  ])('%s', async (_, answer, recognition, synthesis) => {
    api.features.mockImplementation(answer);
    await show();
    expect(shown('Speech to text (STT)')).toEqual([recognition, OPENAI]);
    expect(shown('Text to speech (TTS)')).toEqual([BROWSER, synthesis]);
  });

  it('stores the same value under the reported name, and keeps the tile’s sub-setting', async () => {
    api.features.mockResolvedValue({ prds: true, speech: reported({}, {}) });
    await show(stored({ stt_engine: 'openai' }));
    fireEvent.click(tile('Speech to text (STT)', 'Local recognition'));
    await settle();
    expect(api.putSettings).toHaveBeenCalledWith(stored({ stt_engine: 'whisper' }));
    expect(toasts()).toEqual(['transcribing with Local recognition']);
    expect(picked('Whisper model')).toEqual(['small']);
  });
});

describe('SettingsPage token', () => {
  const field = () => screen.getByLabelText('Token');
  const save = async () => {
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await settle();
  };

  it('stores the trimmed token, reports it saved, and reloads the choices once it works', async () => {
    const { onSaved } = await show();
    api.listTickets.mockResolvedValue([]);
    fireEvent.change(field(), { target: { value: '  fresh-token \n' } });
    await save();
    expect(readToken()).toBe('fresh-token');
    expect(onSaved).toHaveBeenCalledTimes(1);
    expect(api.listTickets).toHaveBeenCalledTimes(1);
    expect(api.getSettings).toHaveBeenCalledTimes(2);
    expect(api.getNetwork).toHaveBeenCalledTimes(2);
    expect(api.features).toHaveBeenCalledTimes(2);
    expect(toasts()).toEqual(['connected']);
  });

  it('keeps a token the API refuses, and says so', async () => {
    const { onSaved } = await show();
    api.listTickets.mockRejectedValue(new ApiError(401, '{"detail":"missing, unknown or revoked token"}'));
    fireEvent.change(field(), { target: { value: 'wrong' } });
    await save();
    expect(readToken()).toBe('wrong');
    expect(toasts()).toEqual(['the API rejected that token']);
    expect(api.getSettings).toHaveBeenCalledTimes(1);
    expect(onSaved).not.toHaveBeenCalled();
  });

  it('removes the stored token when saved empty, and Clear empties the field', async () => {
    storeToken('old');
    await show();
    expect((field() as HTMLInputElement).value).toBe('old');
    api.listTickets.mockResolvedValue([]);
    fireEvent.change(field(), { target: { value: '   ' } });
    await save();
    expect(window.localStorage.getItem('corvela.token')).toBeNull();

    storeToken('again');
    fireEvent.change(field(), { target: { value: 'again' } });
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    await settle();
    expect(window.localStorage.getItem('corvela.token')).toBeNull();
    expect((field() as HTMLInputElement).value).toBe('');
    expect(toasts()).toContain('token cleared');
  });

  it('shows the 401 notice only after a rejected token', async () => {
    await show(stored(), true);
    screen.getByText("The API rejected this device's token");
    cleanup();
    await show(stored(), false);
    expect(screen.queryByText("The API rejected this device's token")).toBeNull();
  });
});

// Settings against the real service: picking tiles saves and confirms, a
// failed save keeps the saved choice, and an empty token is removed.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openBoard, serviceAndBrowser } from './harness.mjs';
import { ONBOARDED, recordRequests, screenshot, waitForToast } from './pages.mjs';

const started = serviceAndBrowser({
  fixture: { onboarding: ONBOARDED, settings: { working_dir: '/tmp', kept_by_a_newer_board: { level: 2 } } },
  env: { CORVELA_WORKER_POLL: '60' },
});

const group = (page, title) => page.getByRole('radiogroup', { name: title, exact: true });
const tile = (page, groupTitle, label) => group(page, groupTitle).getByRole('radio', { name: label, exact: true });
const isPicked = async (radio) => (await radio.getAttribute('aria-checked')) === 'true';

test('picking tiles saves each at once and confirms it; fields the board does not know stay', async () => {
  const { service, browser } = started;
  const page = await openBoard(browser, service, '/settings');
  await page.waitForFunction(() => document.querySelector('[role="radio"][aria-checked="true"]'));

  const steps = [
    ['Speech to text (STT)', 'OpenAI Whisper (API)', 'transcribing with OpenAI Whisper (API)', { stt_engine: 'openai' }],
    ['Text to speech (TTS)', 'Local TTS', 'replies spoken by Local TTS', { tts_engine: 'local' }],
    ['Piper voice', 'Alan', 'Piper voice: Alan', { piper_voice: 'en_GB-alan-medium' }],
    ['Voice activity detection (VAD)', 'Silero VAD', 'speech heard by Silero VAD', { vad_engine: 'silero' }],
    ['Speech threshold', 'Strict', 'Speech threshold: Strict', { silero_threshold: '0.7' }],
    ['Screen', 'Let the screen sleep', 'let the screen sleep', { voice_wake_lock: 'off' }],
  ];
  for (const [groupTitle, label, confirmation, change] of steps) {
    await tile(page, groupTitle, label).click();
    await waitForToast(page, confirmation);
    await page.waitForFunction(() => !document.querySelector('.corvela-tile-disabled'));
    assert.ok(await isPicked(tile(page, groupTitle, label)), `${label} is picked`);
    const stored = await service.api('GET', '/api/settings');
    for (const [field, value] of Object.entries(change)) assert.equal(stored[field], value);
    assert.deepEqual(stored.kept_by_a_newer_board, { level: 2 });
  }
  await page.getByText(/^Nothing to configure here/).waitFor();
  const host = new URL(service.baseUrl).host;
  await page.getByText(`Downloads a 2 MB model from ${host} the first time you speak`, { exact: false }).waitFor();
  await page.getByText('Strict').first().scrollIntoViewIfNeeded();
  await page.waitForTimeout(300);
  await screenshot(page, 'settings-1280x900.png');
  await page.context().close();
});

test('a save the service fails keeps the choice as saved and says why', async () => {
  const { service, browser } = started;
  const page = await openBoard(browser, service, '/settings');
  const before = await service.api('GET', '/api/settings');
  await page.waitForFunction(() => document.querySelector('[role="radio"][aria-checked="true"]'));
  await page.route('**/api/settings', (route) =>
    route.request().method() === 'PUT'
      ? route.fulfill({ status: 503, contentType: 'application/json', body: '{"detail":"the database is busy — try again"}' })
      : route.continue(),
  );
  const wanted = before.voice_wake_lock === 'on' ? 'Let the screen sleep' : 'Keep the screen on';
  const kept = before.voice_wake_lock === 'on' ? 'Keep the screen on' : 'Let the screen sleep';
  await tile(page, 'Screen', wanted).press('Enter');
  await waitForToast(page, 'the database is busy — try again');
  await page.waitForFunction(() => !document.querySelector('.corvela-tile-disabled'));
  assert.ok(await isPicked(tile(page, 'Screen', kept)));
  assert.ok(!(await isPicked(tile(page, 'Screen', wanted))));
  assert.deepEqual(await service.api('GET', '/api/settings'), before);
  await page.context().close();
});

test('an empty token is removed, and the test request goes out without a bearer', async () => {
  const { service, browser } = started;
  const page = await openBoard(browser, service, '/settings', { viewport: { width: 400, height: 800 } });
  await page.waitForFunction(() => document.querySelector('[role="radio"][aria-checked="true"]'));
  await page.waitForTimeout(300);
  await screenshot(page, 'settings-400x800.png');
  const tests = recordRequests(page, 'GET', /^\/api\/tickets$/);
  const field = page.getByLabel('Token', { exact: true });
  assert.equal(await field.inputValue(), service.token);
  await field.fill('');
  await page.getByRole('button', { name: 'Save' }).click();
  await waitForToast(page, 'the API rejected that token');
  assert.equal(await page.evaluate(() => localStorage.getItem('corvela.token')), null);
  const sent = tests.at(-1);
  assert.ok(sent, 'the token was tested');
  assert.equal((await sent.allHeaders()).authorization, undefined);
  await page.getByText("The API rejected this device's token").waitFor();

  await field.fill(` ${service.token} `);
  await page.getByRole('button', { name: 'Save' }).click();
  await waitForToast(page, 'connected');
  assert.equal(await page.evaluate(() => localStorage.getItem('corvela.token')), service.token);
  await page.getByText("The API rejected this device's token").waitFor({ state: 'detached' });
  await page.context().close();
});

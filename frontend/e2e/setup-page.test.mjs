// Setup against the real service: the working directory saved as typed, the
// checks run again, and finishing with a blocker leaves the board's banner.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { openBoard, serviceAndBrowser } from './harness.mjs';
import { recordRequests, screenshot, waitForToast } from './pages.mjs';

// The harness gives the service its data directory as HOME, so ~ is that directory.
const started = serviceAndBrowser({
  fixture: { onboarding: { completed_at: null }, settings: { working_dir: '~/code', stt_engine: 'openai' } },
  env: { CORVELA_WORKER_POLL: '60' },
});

const repositoryLine = (page) => page.locator('.corvela-setup-repos');
/** Waits until the settings loaded and the directory field took them. */
const fieldReady = (page) =>
  page.waitForFunction(() => {
    const field = document.querySelector('input[aria-label="Where your code is"]');
    return field && !field.disabled && field.value;
  });

test('the setup page at both sizes', async () => {
  const { service, browser } = started;
  mkdirSync(path.join(service.dataDir, 'code/app/.git'), { recursive: true });
  for (const viewport of [{ width: 1280, height: 900 }, { width: 400, height: 800 }]) {
    const page = await openBoard(browser, service, '/setup', { viewport });
    await page.getByText('Signed in to GitHub (gh)').waitFor();
    await fieldReady(page);
    // The field's colours fade in as it is enabled.
    await page.waitForTimeout(300);
    assert.equal(await repositoryLine(page).innerText(), `1 repository found under ${path.join(service.dataDir, 'code')}.`);
    assert.match(await page.locator('.corvela-setup-footer').innerText(), /^Build [0-9a-f]{4,}|^Build unknown$/);
    await screenshot(page, `setup-${viewport.width}x${viewport.height}.png`);
    await page.context().close();
  }
});

test('a directory typed with ~ is saved as typed, checked again, and finishing with its blocker shows the banner', async () => {
  const { service, browser } = started;
  const page = await openBoard(browser, service, '/setup');
  const field = page.getByLabel('Where your code is');
  await fieldReady(page);
  assert.equal(await field.inputValue(), '~/code');
  await repositoryLine(page).waitFor();
  const puts = recordRequests(page, 'PUT', /^\/api\/settings$/);
  const checks = recordRequests(page, 'GET', /^\/api\/preflight$/);

  await field.fill('~/x');
  await field.press('Enter');
  await field.blur();
  await waitForToast(page, 'working directory saved');
  assert.equal(await field.inputValue(), '~/x');
  assert.equal(puts.length, 1);
  // The whole settings object goes back, with only the directory changed.
  assert.deepEqual(JSON.parse(puts[0].postData()), { ...(await service.api('GET', '/api/settings')), working_dir: '~/x' });
  assert.equal((await service.api('GET', '/api/settings')).stt_engine, 'openai');
  await page.waitForFunction(
    (wanted) => document.querySelector('.corvela-setup-repos')?.textContent === wanted,
    `0 repositories found under ${path.join(service.dataDir, 'x')}.`,
  );
  assert.equal(checks.length, 1);
  await page.getByText('Some of it is still unmet').waitFor();

  await page.getByRole('button', { name: 'Finish setup' }).click();
  await page.waitForURL((url) => url.pathname === '/tasks');
  const banner = page.locator('.ant-alert').filter({ hasText: 'corvela cannot run a ticket yet' });
  await banner.getByText(/~\/x does not exist/).waitFor();
  await banner.getByText('Open setup').waitFor();
  assert.ok((await service.api('GET', '/api/onboarding')).completed_at);
  await page.context().close();
});

// Pairing a phone against the real service: the desktop shows a code, a second
// browser opens the link read from the QR image, pairs, and is then revoked.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openBoard, serviceAndBrowser } from './harness.mjs';
import { ONBOARDED, screenshot, waitForToast } from './pages.mjs';
import { deviceRow, pairPhone, showCodeAndScan } from './pairing-steps.mjs';

const started = serviceAndBrowser({
  fixture: {
    onboarding: ONBOARDED,
    tickets: [{ id: 1, title: 'Add a search box', status: 'backlog' }],
    devices: [{ name: 'old tablet', token: 'old-tablet-token', revoked_at: '2025-05-03T00:00:00Z', last_seen_at: '2025-05-02 08:00:00' }],
  },
  env: { CORVELA_WORKER_POLL: '60' },
});

test('a phone pairs through the QR link, shows up on the desktop, and is locked out once revoked', async () => {
  const { service, browser } = started;
  const desktop = await openBoard(browser, service, '/setup');
  await deviceRow(desktop, 'old tablet').getByText('revoked').waitFor();

  const link = await showCodeAndScan(desktop);
  const code = await desktop.locator('.corvela-pairing-code code').first().innerText();
  assert.equal(link, `${service.baseUrl}/pair?code=${encodeURIComponent(code)}`);
  const pointsAt = await desktop.getByText(/^Points at/).innerText();
  assert.match(pointsAt, /because CORVELA_PUBLIC_URL is not set on the server/);
  await screenshot(desktop, 'setup-pairing-1280x900.png');

  const phone = await pairPhone(browser, link, 'Kitchen phone');
  await phone.locator('.corvela-card').first().waitFor();
  // Listed without a reload: the card polls while the code is live.
  await deviceRow(desktop, 'Kitchen phone').getByText(/^last seen /).waitFor({ timeout: 10_000 });

  const refused = phone.waitForResponse((response) => new URL(response.url()).pathname.startsWith('/api/') && response.status() === 401);
  await deviceRow(desktop, 'Kitchen phone').getByRole('button', { name: 'Revoke' }).click();
  await desktop.getByText('Revoke Kitchen phone?').waitFor();
  await desktop.locator('.ant-popconfirm').getByRole('button', { name: 'Revoke' }).click();
  await waitForToast(desktop, 'Kitchen phone revoked');
  await deviceRow(desktop, 'Kitchen phone').getByText('revoked').waitFor();

  await refused;
  await phone.waitForURL((url) => url.pathname === '/settings');
  await phone.getByText("The API rejected this device's token").waitFor();
  await screenshot(phone, 'settings-rejected-400x800.png');

  await deviceRow(desktop, 'Kitchen phone').getByRole('button', { name: 'Remove from list' }).click();
  await waitForToast(desktop, 'Kitchen phone removed from the list');
  await deviceRow(desktop, 'Kitchen phone').waitFor({ state: 'detached' });
  assert.deepEqual(
    (await service.api('GET', '/api/devices')).map((device) => device.name),
    ['old tablet'],
  );
  await phone.context().close();
  await desktop.context().close();
});

test('a freshly paired phone gets the PRDs tab and the agents without a reload', async () => {
  const { service, browser } = started;
  const desktop = await openBoard(browser, service, '/setup');
  const link = await showCodeAndScan(desktop);
  // Counts the phone's page loads: the board must come up on the token without another.
  const countLoads = (context) =>
    context.addInitScript(() => sessionStorage.setItem('loads', String(Number(sessionStorage.getItem('loads') ?? 0) + 1)));
  const phone = await pairPhone(browser, link, 'Hall tablet', { prepare: countLoads });
  await waitForToast(phone, 'this device is paired');

  await phone.getByRole('button', { name: 'menu' }).click();
  const drawer = phone.locator('.ant-drawer-open');
  await drawer.locator('.ant-menu-item').filter({ hasText: 'PRDs' }).waitFor();
  await phone.keyboard.press('Escape');
  await drawer.waitFor({ state: 'detached' });

  await phone.getByRole('button', { name: 'New ticket' }).click();
  const dialog = phone.getByRole('dialog');
  const agent = dialog.locator('.ant-form-item').filter({ has: phone.getByLabel('Agent') }).locator('.ant-select-selection-item');
  assert.notEqual((await agent.innerText()).trim(), '');
  assert.equal(await phone.evaluate(() => sessionStorage.getItem('loads')), '1');
  await phone.context().close();
  await desktop.context().close();
});

test('a link without a code explains where codes come from', async () => {
  const { service, browser } = started;
  for (const viewport of [{ width: 1280, height: 900 }, { width: 400, height: 800 }]) {
    const page = await openBoard(browser, service, '/pair', { token: null, viewport });
    await page.getByText('No pairing code in this link').waitFor();
    assert.equal(await page.getByLabel('Name this device').count(), 0);
    await screenshot(page, `pair-no-code-${viewport.width}x${viewport.height}.png`);
    await page.getByRole('button', { name: 'Open Settings' }).click();
    await page.waitForURL((url) => url.pathname === '/settings');
    await page.context().close();
  }
});

test('the phone page with a code shows the form at both sizes', async () => {
  const { service, browser } = started;
  for (const viewport of [{ width: 1280, height: 900 }, { width: 400, height: 800 }]) {
    const { code } = await service.api('POST', '/api/pair/start');
    const page = await openBoard(browser, service, `/pair?code=${code}`, { token: null, viewport });
    await page.getByLabel('Name this device').waitFor();
    await screenshot(page, `pair-form-${viewport.width}x${viewport.height}.png`);
    await page.context().close();
  }
});

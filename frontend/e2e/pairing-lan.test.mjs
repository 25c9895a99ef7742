// With the API opened on a network address (127.0.0.2 stands in for the LAN),
// the pairing link points there and a phone pairs through it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openBoard, serviceAndBrowser } from './harness.mjs';
import { ONBOARDED } from './pages.mjs';
import { deviceRow, pairPhone, showCodeAndScan } from './pairing-steps.mjs';

const started = serviceAndBrowser({
  fixture: { onboarding: ONBOARDED },
  env: { CORVELA_API_HOST: '127.0.0.2', CORVELA_WORKER_POLL: '60' },
});

test('the QR link points at the network address, and a phone pairs through it', async () => {
  const { service, browser } = started;
  assert.equal(service.baseUrl, `http://127.0.0.2:${service.port}`);
  const desktop = await openBoard(browser, service, '/setup');
  const link = await showCodeAndScan(desktop);
  assert.match(link, new RegExp(`^http://127\\.0\\.0\\.2:${service.port}/pair\\?code=[0-9A-Z]+$`));
  assert.equal(await desktop.getByText(/^Points at/).innerText(), `Points at http://127.0.0.2:${service.port}`);

  const phone = await pairPhone(browser, link, 'LAN phone');
  await deviceRow(desktop, 'LAN phone').waitFor({ timeout: 10_000 });
  assert.ok(await phone.evaluate(() => localStorage.getItem('corvela.token')));
  await phone.context().close();
  await desktop.context().close();
});

// Phones on this network against the real service, started on loopback only:
// the desktop switches the Settings card on for 127.0.0.2, which stands in for
// the machine's network address (a test cannot count on reaching a real one);
// a phone that reaches the API only there pairs and uses the board; switched
// off, the address closes again. The desktop talks to 127.0.0.1 throughout.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eventually, openBoard, portOpen, serviceAndBrowser } from './harness.mjs';
import { ONBOARDED, pickOption, screenshotOf, waitForToast } from './pages.mjs';
import { deviceRow, pairPhone, showCodeAndScan } from './pairing-steps.mjs';

const LAN = '127.0.0.2';
const TICKET = 'Fix the login redirect';

const started = serviceAndBrowser({
  fixture: {
    onboarding: ONBOARDED,
    settings: { working_dir: '/tmp' },
    tickets: [{ id: 1, title: TICKET, status: 'backlog' }],
  },
  env: { CORVELA_WORKER_POLL: '60' },
});

/** The service leaves loopback out of the addresses it offers: the page gets 127.0.0.2 listed first. */
function offerTestAddress(page) {
  return page.route('**/api/network', async (route) => {
    const response = await route.fetch();
    const answer = await response.json();
    answer.addresses = [{ address: LAN, interface: 'test0' }, ...answer.addresses];
    await route.fulfill({ response, json: answer });
  });
}

const lanCard = (page) => page.locator('.corvela-lan-card');
const lanSwitch = (page) => lanCard(page).getByRole('switch', { name: 'Phones on this network' });

/** Opens Settings through the Setup page's link to the card, and waits until the card shows `on`. */
async function openCardFromSetup(page, on) {
  await page.getByRole('link', { name: 'Phones on this network' }).click();
  await page.waitForURL((url) => url.pathname === '/settings');
  await page.waitForFunction(
    (wanted) => document.querySelector('.corvela-lan-card [role="switch"]')?.getAttribute('aria-checked') === wanted,
    String(on),
  );
}

/** A request from the phone's page to the API, as its board would send it: the status, or 'failed'. */
const phoneAsks = (phone) =>
  phone.evaluate(async () => {
    try {
      const headers = { authorization: `Bearer ${localStorage.getItem('corvela.token')}` };
      return (await fetch('/api/tickets', { headers, cache: 'no-store' })).status;
    } catch {
      return 'failed';
    }
  });

test('switched on, a phone pairs and works through the network address; switched off, the address closes', async () => {
  const { service, browser } = started;
  const lanUrl = `http://${LAN}:${service.port}`;
  assert.equal(new URL(service.baseUrl).hostname, '127.0.0.1');
  assert.equal(await portOpen(service.port, LAN), false);

  const desktop = await openBoard(browser, service, '/setup');
  await offerTestAddress(desktop);
  const desktopHosts = new Set();
  desktop.on('request', (request) => desktopHosts.add(new URL(request.url()).host));
  // Survives only if the link moves within the board instead of loading the page again.
  await desktop.evaluate(() => {
    window.notReloaded = true;
  });

  await openCardFromSetup(desktop, false);
  assert.equal(await desktop.evaluate(() => window.notReloaded), true);
  await pickOption(desktop, lanCard(desktop), `${LAN} (test0)`);
  await lanSwitch(desktop).click();
  await waitForToast(desktop, `phones can reach the board at ${lanUrl}`);
  await lanCard(desktop).locator('.corvela-lan-board').getByText('listening', { exact: true }).waitFor();
  assert.equal(await lanCard(desktop).locator('.corvela-lan-board code').innerText(), lanUrl);
  assert.equal((await service.api('GET', '/api/settings')).lan_address, LAN);
  assert.equal(await portOpen(service.port, LAN), true);
  // The picture without the toasts over it. A toast under the pointer stays
  // while it is there, and the click above may have left the pointer at the top.
  await desktop.mouse.move(1, desktop.viewportSize().height - 1);
  await desktop.locator('.ant-message-notice').first().waitFor({ state: 'detached', timeout: 10_000 });
  await screenshotOf(lanCard(desktop), 'settings-phones-on.png');

  await desktop.goBack();
  await desktop.waitForURL((url) => url.pathname === '/setup');
  const link = await showCodeAndScan(desktop);
  assert.match(link, new RegExp(`^http://127\\.0\\.0\\.2:${service.port}/pair\\?code=[0-9A-Z]+$`));
  assert.equal(await desktop.getByText(/^Points at/).innerText(), `Points at ${lanUrl}`);

  const elsewhere = [];
  const phone = await pairPhone(browser, link, 'LAN phone', {
    prepare: (context) =>
      context.route(
        (url) => url.protocol.startsWith('http') && url.host !== `${LAN}:${service.port}`,
        (route) => {
          elsewhere.push(route.request().url());
          return route.abort();
        },
      ),
  });
  await phone.locator('.corvela-card', { hasText: TICKET }).waitFor();
  assert.equal(await phoneAsks(phone), 200);
  assert.deepEqual(elsewhere, []);
  // Listed without a reload: the pairing card polls while its code is live.
  await deviceRow(desktop, 'LAN phone').getByText(/^last seen /).waitFor({ timeout: 10_000 });

  await openCardFromSetup(desktop, true);
  await lanSwitch(desktop).click();
  await waitForToast(desktop, 'phones on this network turned off');
  assert.equal(await lanCard(desktop).locator('.corvela-lan-board').count(), 0);
  assert.equal((await service.api('GET', '/api/settings')).lan_address, '');
  await eventually(async () => !(await portOpen(service.port, LAN)), 10_000, `${LAN} to close`);
  // A connection the phone kept open may still carry a request; the service no longer answers to that name.
  const after = await phoneAsks(phone);
  assert.ok(after === 'failed' || after === 421, `the phone's request after closing: ${after}`);

  // The desktop carries on: its board still loads its tickets, over loopback only.
  await desktop.getByRole('link', { name: 'corvela' }).click();
  await desktop.locator('.corvela-card', { hasText: TICKET }).waitFor();
  assert.deepEqual([...desktopHosts], [`127.0.0.1:${service.port}`]);
  await phone.context().close();
  await desktop.context().close();
});

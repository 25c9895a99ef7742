// The app shell against the real service: start-up redirects, path rewrites,
// the drawer and the back button, the narrow header, and a rejected token.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openBoard, serviceAndBrowser } from './harness.mjs';
import { lastToast, screenshot } from './pages.mjs';

const fixture = {
  settings: { working_dir: '/tmp' },
  onboarding: { completed_at: null },
  tickets: [
    { id: 1, title: 'Add a search box to the ticket list', status: 'backlog', type: 'feature', priority: 1, repo_path: '/tmp/repos/app' },
    { id: 2, title: 'Fix the login crash on an empty password', status: 'backlog', type: 'bug', repo_path: '/tmp/repos/app', depends_on: [1] },
    { id: 3, title: 'Tidy the build scripts', status: 'in_review', type: 'chore', priority: 3, repo_path: '/tmp/repos/tools', pr_url: 'https://git.example/o/tools/pull/3' },
    { id: 4, title: 'Resolve the conflicts with main', status: 'blocked', repo_path: '/tmp/repos/api/', last_run_kind: 'rebase' },
    { id: 5, title: 'Ship the release notes', status: 'done', type: 'chore', repo_path: '/tmp/repos/app' },
  ],
};

const started = serviceAndBrowser({ fixture, env: { CORVELA_WORKER_POLL: '60' } });
const open = (urlPath, options) => openBoard(started.browser, started.service, urlPath, options);

const pathOf = (page) => new URL(page.url()).pathname;
const waitForPath = (page, wanted) => page.waitForURL((url) => url.pathname === wanted);

test('without a token the board sends the user to pairing, except from settings', async () => {
  const page = await open('/stats', { token: null });
  await waitForPath(page, '/pair');
  await page.getByText('No pairing code in this link').waitFor();
  await page.goto(`${started.service.baseUrl}/settings`);
  await page.getByRole('button', { name: 'Save' }).waitFor();
  assert.equal(pathOf(page), '/settings');
  await page.context().close();
});

test('an unfinished setup leads to /setup, and finishing it leads to the board', async () => {
  const page = await open('/tasks');
  await waitForPath(page, '/setup');
  await page.getByRole('button', { name: 'Finish setup' }).click();
  await waitForPath(page, '/tasks');
  await page.locator('.corvela-card').first().waitFor();
  assert.ok((await started.service.api('GET', '/api/onboarding')).completed_at);
  await page.context().close();
});

test('/ becomes /tasks, and the board at 1280×900', async () => {
  const page = await open('/');
  await waitForPath(page, '/tasks');
  await page.locator('.corvela-card').nth(4).waitFor();
  assert.equal(await page.locator('.corvela-column').count(), 6);
  await page.getByRole('switch').click();
  assert.equal(await page.locator('.corvela-column').last().getAttribute('data-status'), 'cancelled');
  await page.getByRole('switch').click();
  const blocked = page.locator('[data-ticket-id="2"]').getByText('blocked by #1');
  await blocked.waitFor();
  assert.equal(await page.locator('[data-ticket-id="3"] a').getAttribute('href'), 'https://git.example/o/tools/pull/3/changes');
  await page.getByText('#4 needs manual conflict resolution.').waitFor();
  await page.waitForTimeout(300);
  await screenshot(page, 'board-1280x900.png');
  await page.context().close();
});

test('a ticket path with a bad id raises a toast and shows the board; a bad PRD id too', async () => {
  const page = await open('/tasks/abc');
  assert.equal(await lastToast(page), 'ticket not found');
  assert.equal(pathOf(page), '/tasks');
  await page.locator('.corvela-card').first().waitFor();
  await page.goto(`${started.service.baseUrl}/prds/abc`);
  assert.equal(await lastToast(page), 'PRD not found');
  assert.equal(pathOf(page), '/prds');
  await page.context().close();
});

test('a card opens its ticket, and the back button closes it again', async () => {
  const page = await open('/tasks');
  await page.locator('[data-ticket-id="1"] .corvela-card-title').click();
  await waitForPath(page, '/tasks/1');
  assert.deepEqual(await page.evaluate(() => history.state), { drawer: true });
  await page.goBack();
  await waitForPath(page, '/tasks');
  await page.locator('.corvela-card').first().waitFor();
  await page.context().close();
});

test('a narrow window gets the menu drawer instead of the tab bar', async () => {
  const page = await open('/tasks', { viewport: { width: 400, height: 800 } });
  await page.locator('.corvela-card').first().waitFor();
  assert.equal(await page.getByRole('button', { name: 'more' }).count(), 0);
  await page.getByRole('button', { name: 'New ticket' }).waitFor();
  assert.equal((await page.locator('.corvela-header').boundingBox()).height, 46);
  await page.waitForTimeout(300);
  await screenshot(page, 'board-400x800.png');
  await page.getByRole('button', { name: 'menu' }).click();
  const drawer = page.locator('.ant-drawer-open');
  await drawer.getByText('corvela').waitFor();
  assert.deepEqual(await drawer.locator('.ant-menu-item').allInnerTexts(), ['PRDs', 'Tasks', 'Voice', 'Setup', 'Settings', 'Stats']);
  await drawer.locator('.ant-menu-item').filter({ hasText: 'Stats' }).click();
  await waitForPath(page, '/stats');
  await page.locator('.ant-drawer-open').waitFor({ state: 'detached' });
  await page.context().close();
});

test('a rejected token moves the user to Settings, where a good one is accepted', async () => {
  const page = await open('/tasks', { token: 'not-the-token' });
  await waitForPath(page, '/settings');
  await page.getByText("The API rejected this device's token").waitFor();
  await page.getByRole('button', { name: 'more' }).hover();
  await page.locator('.ant-dropdown-menu-item').filter({ hasText: 'Settings' }).locator('.ant-badge-status-error').waitFor();
  await page.getByLabel('Token', { exact: true }).fill(started.service.token);
  await page.getByRole('button', { name: 'Save' }).click();
  assert.equal(await lastToast(page), 'connected');
  await page.getByText("The API rejected this device's token").waitFor({ state: 'detached' });
  await page.context().close();
});

// Screens that load with their own chunk, opened straight from a link against
// the real service: each arrives in full. A chunk that fails to arrive shows a
// retry in its place, with the board around it still working, and the retry
// brings the screen.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openBoard, serviceAndBrowser } from './harness.mjs';
import { ONBOARDED } from './pages.mjs';

const fixture = {
  onboarding: ONBOARDED,
  settings: { working_dir: '/tmp' },
  prds: [{ id: 7, title: 'Search', status: 'draft', body: '# Find tickets by text\n\nA box above the board.' }],
  tickets: [
    { id: 42, title: 'Answer the question', status: 'backlog', type: 'feature', repo_path: '/tmp/repos/app' },
    { id: 43, title: 'Ask it first', status: 'done', type: 'chore', repo_path: '/tmp/repos/app', prd_id: 7 },
  ],
};

// Each link, the path it settles on, and what only its screen shows.
const LINKS = [
  ['/tasks/42', '/tasks/42', (page) => page.locator('.ant-drawer-title', { hasText: '#42 Answer the question' })],
  ['/prds/7', '/prds/7/doc', (page) => page.getByRole('heading', { name: 'Find tickets by text' })],
  ['/stats', '/stats', (page) => page.getByText('Right now')],
  ['/voice', '/voice', (page) => page.locator('.corvela-voice')],
  ['/settings', '/settings', (page) => page.getByLabel('Token', { exact: true })],
  ['/setup', '/setup', (page) => page.getByRole('button', { name: 'Finish setup' })],
  ['/pair', '/pair', (page) => page.getByText('Pair this device')],
];

describe('screens loaded on demand', () => {
  const started = serviceAndBrowser({ fixture, env: { CORVELA_WORKER_POLL: '60' } });

  for (const [link, settled, shows] of LINKS) {
    it(`${link} opens its screen`, async () => {
      const page = await openBoard(started.browser, started.service, link);
      await shows(page).first().waitFor();
      assert.equal(new URL(page.url()).pathname, settled);
      await page.context().close();
    });
  }

  it('a screen whose chunk fails shows a retry, and the retry loads it', async () => {
    const context = await started.browser.newContext({ viewport: { width: 1280, height: 900 } });
    context.setDefaultTimeout(60_000);
    await context.addInitScript((token) => localStorage.setItem('corvela.token', token), started.service.token);
    const page = await context.newPage();
    const statsChunk = /\/assets\/StatsScreen-[^/]*\.js$/;
    await page.route(statsChunk, (route) => route.abort('connectionreset'));
    await page.goto(`${started.service.baseUrl}/tasks`);
    await page.locator('[data-ticket-id="42"]').waitFor();

    await page.getByRole('button', { name: 'more' }).hover();
    await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item').filter({ hasText: 'Stats' }).click();
    const failed = page.getByRole('alert').filter({ hasText: 'could not be loaded' });
    await failed.waitFor();
    // The header still works around the failed screen.
    await page.getByRole('menuitem', { name: 'Tasks' }).click();
    await page.locator('[data-ticket-id="42"]').waitFor();

    await page.getByRole('button', { name: 'more' }).hover();
    await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item').filter({ hasText: 'Stats' }).click();
    await failed.waitFor();
    await page.unroute(statsChunk);
    await failed.getByRole('button', { name: 'Retry' }).click();
    await page.getByText('Right now').waitFor();
    assert.equal(await failed.count(), 0);
    await context.close();
  });
});

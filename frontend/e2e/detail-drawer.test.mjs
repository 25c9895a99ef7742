// The ticket drawer against the real substitute service: field edits, the
// dependency selection surviving the poll, deletion rules, comments, run logs.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, openBoard, serviceAndBrowser } from './harness.mjs';
import { ONBOARDED, choose, field, recordRequests, screenshot, waitForToast } from './pages.mjs';

const stamp = '2025-05-01T09:10:00Z';
const fixture = {
  onboarding: ONBOARDED,
  tickets: [
    { id: 1, title: 'Schema migration', status: 'backlog' },
    { id: 2, title: 'Write the docs', status: 'backlog' },
    {
      id: 3,
      title: 'Fix the login',
      status: 'backlog',
      instructions: '## Steps\n\n1. Reproduce\n2. Fix `auth.py`\n\n| a | b |\n|---|---|\n| 1 | 2 |',
      depends_on: [1],
      params: { model: 'demo-retired', effort: 'medium' },
      branch: 'corvela/3-fix-the-login',
      comments: [
        { author: 'user', body: 'first line\nsecond line', created_at: '2025-05-02T10:00:00Z' },
        { author: 'demo', body: 'Done — see **the diff**.', created_at: '2025-05-02T11:00:00Z' },
      ],
    },
    {
      id: 4,
      title: 'Being worked on',
      status: 'in_progress',
      runs: [{ id: 41, kind: 'implement', status: 'running', started_at: stamp, log: 'working…\n' }],
    },
    { id: 5, title: 'Needs review', status: 'in_review' },
    {
      id: 6,
      title: 'Old work',
      status: 'done',
      runs: [
        { id: 42, kind: 'implement', status: 'succeeded', started_at: stamp, finished_at: stamp, exit_code: 0, log: 'old', archived: true },
      ],
    },
  ],
};

describe('ticket drawer', () => {
  const started = serviceAndBrowser({ fixture, env: { CORVELA_DEMO_SECONDS: '9', CORVELA_WORKER_POLL: '0.2' } });
  let page;

  const ticket = (id) => started.service.api('GET', `/api/tickets/${id}`);

  it('shows a ticket and saves each field on its own', async () => {
    page = await openBoard(started.browser, started.service, '/tasks/3');
    await page.locator('.ant-drawer-title', { hasText: '#3 Fix the login' }).waitFor();
    await page.locator('.ant-drawer-open .md table').waitFor();
    await page.waitForTimeout(600); // the drawer's slide-in
    await screenshot(page, 'detail-drawer.png');

    const patches = [];
    page.on('request', (r) => {
      if (r.method() === 'PATCH') patches.push(JSON.parse(r.postData()));
    });

    await field(page, 'Title').locator('input').fill('Fix the login flow');
    await field(page, 'Title').locator('input').blur();
    await waitForToast(page, 'saved');
    await field(page, 'Repo path').locator('input').fill('/tmp/elsewhere');
    await field(page, 'Repo path').locator('input').blur();
    await choose(page, 'Priority', 'high');

    // The retired model is still shown, first among the agent's models.
    await field(page, 'Model').locator('.ant-select-selector').click();
    const models = await page
      .locator('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option-content')
      .allTextContents();
    assert.deepEqual(models, ['demo-retired', 'demo-standard', 'demo-large']);
    await page.keyboard.press('Escape');
    await choose(page, 'Model', 'demo-large');
    await choose(page, 'Effort', 'high');

    await eventually(async () => (await ticket(3)).params.effort === 'high', 10_000, 'the effort save');
    const saved = await ticket(3);
    assert.equal(saved.title, 'Fix the login flow');
    assert.equal(saved.repo_path, '/tmp/elsewhere');
    assert.equal(saved.priority, 1);
    assert.deepEqual(saved.params, { model: 'demo-large', effort: 'high' });
    assert.deepEqual(patches, [
      { title: 'Fix the login flow' },
      { repo_path: '/tmp/elsewhere' },
      { priority: 1 },
      { params: { model: 'demo-large', effort: 'medium' } },
      { params: { model: 'demo-large', effort: 'high' } },
    ]);
    assert.equal(await page.locator('.ant-message-notice', { hasText: /^saved$/ }).count(), 1);

    await page.getByRole('button', { name: 'Edit' }).click();
    await field(page, 'Instructions').locator('textarea').fill('Check the **session** cookie.');
    await page.getByRole('button', { name: 'Save instructions' }).click();
    await waitForToast(page, 'instructions saved');
    await field(page, 'Instructions').locator('.md strong', { hasText: 'session' }).waitFor();
    assert.equal((await ticket(3)).instructions, 'Check the **session** cookie.');
  });

  it('keeps a dependency selection through the poll and saves exactly it', async () => {
    await choose(page, 'Depends on', '#2 — Write the docs');
    await page.keyboard.press('Escape');
    await page.waitForTimeout(3500); // at least one 3 s ticket poll
    const chosen = await field(page, 'Depends on').locator('.ant-select-selection-item-content').allTextContents();
    assert.deepEqual(chosen, ['#1 — Schema migration', '#2 — Write the docs']);
    await field(page, 'Depends on').getByRole('button', { name: 'Save' }).click();
    await waitForToast(page, 'dependencies saved');
    assert.deepEqual((await ticket(3)).depends_on.map((d) => d.id), [1, 2]);
  });

  it('keeps line breaks in comments and sends nothing for a blank one', async () => {
    await page.getByRole('tab', { name: 'Comments (2)' }).click();
    const first = page.locator('.ant-drawer-open .md-compact p').first();
    assert.equal(await first.evaluate((p) => p.querySelectorAll('br').length), 1);
    const posts = recordRequests(page, 'POST', /\/comments$/);
    await page.getByPlaceholder('Add a comment… Markdown supported; review feedback goes here').fill('   \n  ');
    await page.getByRole('button', { name: 'Comment', exact: true }).click();
    await page.waitForTimeout(500);
    assert.equal(posts.length, 0);
    assert.equal(await page.getByRole('button', { name: 'Request changes (→ ready)' }).count(), 0);
  });

  it('disables delete while in progress, and deletes otherwise', async () => {
    await page.goto(`${started.service.baseUrl}/tasks/4`);
    await page.locator('.ant-drawer-title', { hasText: '#4 Being worked on' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Delete' }).isDisabled(), true);
    await page.locator('.corvela-disabled-tip').hover();
    await page.locator('.ant-tooltip', { hasText: 'Being worked on — cancel it first' }).waitFor();

    await page.goto(`${started.service.baseUrl}/tasks/2`);
    await page.locator('.ant-drawer-title', { hasText: '#2 Write the docs' }).waitFor();
    const loads = recordRequests(page, 'GET', /^\/api\/tickets\/2$/);
    await page.getByRole('button', { name: 'Delete' }).click();
    await page.locator('.ant-popconfirm', { hasText: 'Delete this ticket?' }).getByRole('button', { name: 'Delete' }).click();
    await waitForToast(page, 'ticket deleted');
    await eventually(async () => !(await page.locator('.ant-drawer-open').count()), 5000, 'the drawer to close');
    assert.equal(new URL(page.url()).pathname, '/tasks');
    const asked = loads.length;
    await page.waitForTimeout(3500);
    assert.equal(loads.length, asked);
  });

  it('requests changes on a ticket in review: comment stored, then ready', async () => {
    await page.goto(`${started.service.baseUrl}/tasks/5`);
    await page.locator('.ant-drawer-title', { hasText: '#5 Needs review' }).waitFor();
    await page.getByRole('tab', { name: 'Comments (0)' }).click();
    await page.getByRole('tab', { name: 'Comments (0)', selected: true }).waitFor();
    const sent = [];
    page.on('request', (r) => {
      if (['POST', 'PATCH'].includes(r.method())) sent.push([r.method(), JSON.parse(r.postData())]);
    });
    await page.getByPlaceholder('Add a comment… Markdown supported; review feedback goes here').fill('  please add a test  ');
    await page.getByRole('button', { name: 'Request changes (→ ready)' }).click();
    await page.getByRole('tab', { name: 'Comments (1)' }).waitFor();
    assert.deepEqual(sent, [
      ['POST', { body: '  please add a test  ', author: 'user' }],
      ['PATCH', { status: 'ready' }],
    ]);
    const stored = await ticket(5);
    // The worker may already have taken the ticket from "ready".
    assert.ok(['ready', 'in_progress'].includes(stored.status), stored.status);
    assert.equal(stored.comments[0].body, '  please add a test  ');
    assert.equal(stored.comments[0].author, 'user');
  });

  it('follows a running log live and stops fetching once the run finishes', async () => {
    // Ticket 5 is ready now: the worker takes it and the demo agent runs ~9 s.
    const runId = await eventually(async () => (await ticket(5)).runs.find((r) => r.status === 'running')?.id, 15_000, 'a run');
    const logFetches = recordRequests(page, 'GET', new RegExp(`^/api/runs/${runId}/log$`));
    await page.getByRole('tab', { name: 'Runs (1)' }).click();
    const log = page.locator('.ant-drawer-open .corvela-log');
    await page.locator('.ant-drawer-open .ant-tag', { hasText: 'live' }).waitFor();
    await log.filter({ hasText: 'turn 1' }).waitFor({ timeout: 10_000 });
    const early = (await log.textContent()).length;
    await log.filter({ hasText: 'turn 4' }).waitFor({ timeout: 10_000 });
    await screenshot(page, 'detail-run-log.png');
    assert.ok((await log.textContent()).length > early);
    await page.locator('.ant-drawer-open .ant-tag', { hasText: 'live' }).waitFor({ state: 'detached', timeout: 20_000 });
    await log.filter({ hasText: 'done — the ticket goes to review' }).waitFor({ timeout: 5000 });
    await page.waitForTimeout(500);
    const settled = logFetches.length;
    await page.waitForTimeout(4500);
    assert.equal(logFetches.length, settled, 'no log fetches after the run finished');
    assert.ok(settled >= 3, `the log was polled while running (${settled} fetches)`);
  });

  it("shows the service's notice for an archived log", async () => {
    await page.goto(`${started.service.baseUrl}/tasks/6`);
    await page.getByRole('tab', { name: 'Runs (1)' }).click();
    await page.locator('.ant-drawer-open .ant-alert-info', { hasText: 'The log of run 42 was archived' }).waitFor();
  });

  it('closes the drawer with the service detail for a ticket that does not exist', async () => {
    const asks = recordRequests(page, 'GET', /^\/api\/tickets\/999$/);
    await page.goto(`${started.service.baseUrl}/tasks/999`);
    await waitForToast(page, 'there is no ticket #999 — it may have been deleted');
    await eventually(() => new URL(page.url()).pathname === '/tasks', 5000, 'the path /tasks');
    await page.waitForTimeout(3500);
    assert.equal(asks.length, 1);
  });
});

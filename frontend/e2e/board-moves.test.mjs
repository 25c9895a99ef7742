// Moving tickets on the board (dragging and the "move" menu) and creating them,
// against the real service. The worker looks at the queue only once a minute
// here, so tickets stay where the tests put them.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openBoard, serviceAndBrowser } from './harness.mjs';
import { columnOf, dragOver, lastToast, recordRequests, waitForColumn } from './pages.mjs';

const fixture = {
  settings: { working_dir: '/tmp' },
  onboarding: { completed_at: '2025-05-01T09:00:00Z' },
  tickets: [
    { id: 1, title: 'Queue me', status: 'backlog', repo_path: '/tmp/repos/app' },
    { id: 2, title: 'Prerequisite', status: 'backlog', repo_path: '/tmp/repos/app' },
    { id: 3, title: 'Needs the prerequisite', status: 'backlog', repo_path: '/tmp/repos/app', depends_on: [2] },
    { id: 4, title: 'Waiting for review', status: 'in_review', repo_path: '/tmp/repos/app' },
    { id: 5, title: 'Finished', status: 'done', repo_path: '/tmp/repos/app' },
    { id: 6, title: 'Stay in backlog', status: 'backlog', repo_path: '/tmp/repos/app' },
  ],
};

const started = serviceAndBrowser({
  fixture,
  env: { CORVELA_WORKER_POLL: '60', CORVELA_AGENT_COMMAND: '/bin/true', CORVELA_AGENT_MODELS: 'small,large' },
});

async function board() {
  const page = await openBoard(started.browser, started.service, '/tasks');
  await page.locator('.corvela-card').first().waitFor();
  return page;
}

/** Picks an option of the dialog's select labelled `label`. */
async function choose(page, label, option) {
  await page.getByRole('dialog').locator('.ant-form-item').filter({ has: page.getByLabel(label) }).locator('.ant-select-selector').click();
  await page.locator('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option').filter({ hasText: option }).click();
}

const statusOf = async (id) => (await started.service.api('GET', `/api/tickets/${id}`)).status;

test('a drag from Backlog to Ready moves the card at once and the service accepts it', async () => {
  const page = await board();
  const patches = recordRequests(page, 'PATCH', /^\/api\/tickets\/1$/);
  const release = await dragOver(page, 1, 'ready');
  const ready = page.locator('.corvela-column[data-status="ready"]');
  assert.match(await ready.getAttribute('style'), /dashed/);
  const answered = page.waitForResponse((r) => r.url().endsWith('/api/tickets/1') && r.request().method() === 'PATCH');
  await release();
  assert.equal(await columnOf(page, 1), 'ready');
  assert.equal((await answered).status(), 200);
  assert.equal(patches.length, 1);
  assert.deepEqual(patches[0].postDataJSON(), { status: 'ready' });
  assert.equal(await statusOf(1), 'ready');
  await page.waitForTimeout(3500);
  assert.equal(await columnOf(page, 1), 'ready', 'the next poll keeps the card in Ready');
  await page.context().close();
});

test('a drag the service rejects puts the card back and shows the reason', async () => {
  const page = await board();
  const release = await dragOver(page, 3, 'ready');
  await release();
  assert.equal(await lastToast(page), "#3 can't move to ready until #2 is in review, done or cancelled");
  await waitForColumn(page, 3, 'backlog');
  assert.equal(await statusOf(3), 'backlog');
  await page.context().close();
});

test('a drop on a column that is no allowed target does nothing', async () => {
  const page = await board();
  const patches = recordRequests(page, 'PATCH', /^\/api\/tickets\//);
  const release = await dragOver(page, 6, 'in_progress');
  const faded = page.locator('.corvela-column[data-status="in_progress"]');
  assert.equal(await faded.evaluate((el) => el.style.opacity), '0.35');
  assert.equal(await page.locator('.corvela-column[data-status="backlog"]').evaluate((el) => el.style.opacity), '');
  await release();
  await page.waitForTimeout(300);
  assert.equal(await columnOf(page, 6), 'backlog');
  assert.equal(patches.length, 0);
  assert.equal(await faded.evaluate((el) => el.style.opacity), '');
  await page.context().close();
});

test('the move menu offers the allowed targets and moves the ticket', async () => {
  const page = await board();
  assert.equal(await page.locator('[data-ticket-id="5"] .corvela-move-tag').count(), 0, 'done has no moves');
  await page.locator('[data-ticket-id="4"] .corvela-move-tag').hover();
  const items = page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item');
  await items.first().waitFor();
  assert.deepEqual(await items.allInnerTexts(), ['→ done', '→ ready', '→ cancelled']);
  await items.filter({ hasText: '→ done' }).click();
  await waitForColumn(page, 4, 'done');
  assert.equal(await statusOf(4), 'done');
  assert.equal(new URL(page.url()).pathname, '/tasks', 'choosing an entry does not open the ticket');
  await page.context().close();
});

test('the New ticket dialog validates, follows the chosen agent and creates the ticket', async () => {
  const page = await board();
  const posts = recordRequests(page, 'POST', /^\/api\/tickets$/);
  await page.getByRole('button', { name: 'New ticket' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByRole('button', { name: 'Create' }).click();
  await dialog.getByText('Please enter Title').waitFor();
  await dialog.getByText('Please enter Repo path').waitFor();
  assert.equal(posts.length, 0);

  // The command agent comes first and has no efforts; the demo agent has some.
  assert.equal(await dialog.getByLabel('Effort').count(), 0);
  await choose(page, 'Agent', 'Demo (simulated runs)');
  await dialog.getByLabel('Effort').waitFor();
  assert.equal(await dialog.locator('.ant-form-item').filter({ hasText: 'Model' }).locator('.ant-select-selection-item').innerText(), 'demo-standard');
  await choose(page, 'Agent', 'Command (true)');
  await dialog.getByLabel('Effort').waitFor({ state: 'detached' });

  await dialog.getByLabel('Title').fill('Write the changelog');
  await dialog.getByLabel('Repo path').fill('/tmp/repos/app');
  await dialog.getByRole('button', { name: 'Create' }).click();
  await dialog.waitFor({ state: 'hidden' });
  assert.equal(posts.length, 1);
  assert.deepEqual(posts[0].postDataJSON(), {
    title: 'Write the changelog',
    repo_path: '/tmp/repos/app',
    status: 'backlog',
    type: 'feature',
    priority: 2,
    agent: 'command',
    params: { model: 'small' },
  });
  await page.locator('.corvela-column[data-status="backlog"] .corvela-card', { hasText: 'Write the changelog' }).waitFor();

  // After a creation the form starts over.
  await page.getByRole('button', { name: 'New ticket' }).click();
  assert.equal(await dialog.getByLabel('Title').inputValue(), '');
  await page.context().close();
});

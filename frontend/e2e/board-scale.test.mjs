// The board with 10,000 tickets against the real service: counts, a card far
// down a long column, keyboard focus through a column whose cards are mounted
// only near the part in view, polls that bring nothing (304) or one change, and
// a drag between columns.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eventually, openBoard, serviceAndBrowser } from './harness.mjs';
import { LONG_RUN_STATUSES, boardFixture } from './manyTickets.mjs';
import { columnOf, dragOver, waitForColumn } from './pages.mjs';

const fixture = boardFixture(10_000, LONG_RUN_STATUSES);
const idsIn = (status) => fixture.tickets.filter((ticket) => ticket.status === status).map((ticket) => ticket.id);

const started = serviceAndBrowser({ fixture, env: { CORVELA_WORKER_POLL: '60' } });

async function board() {
  const page = await openBoard(started.browser, started.service, '/tasks');
  await page.locator('.corvela-card').first().waitFor();
  return page;
}

const column = (page, status) => page.locator(`.corvela-column[data-status="${status}"]`);
const cardsOf = (page, status) => column(page, status).locator('.corvela-column-cards');

/**
 * The first card wholly in view in a column, once the column has mounted the
 * cards of the part it is scrolled to.
 */
async function cardInView(page, status) {
  const handle = await cardsOf(page, status).evaluateHandle(
    (scroller) =>
      new Promise((resolve) => {
        const look = () => {
          const view = scroller.getBoundingClientRect();
          const card = [...scroller.querySelectorAll('.corvela-card')].find((c) => c.getBoundingClientRect().top >= view.top);
          if (card && card.getBoundingClientRect().top < view.bottom) resolve(card);
          else requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
      }),
  );
  return handle.asElement();
}

/** Calls `onAnswer` with the status of every answer to GET /api/tickets from now on. */
function watchPolls(page, onAnswer) {
  page.on('response', (response) => {
    if (new URL(response.url()).pathname === '/api/tickets' && response.request().method() === 'GET') onAnswer(response.status());
  });
}

test('every column shows its count, Cancelled too once closed tickets are shown', async () => {
  const page = await board();
  const counts = () =>
    page.$$eval('.corvela-column', (columns) =>
      Object.fromEntries(columns.map((c) => [c.dataset.status, Number(c.querySelector('.corvela-column-count').textContent)])),
    );
  const expected = Object.fromEntries(
    ['backlog', 'ready', 'in_progress', 'in_review', 'blocked', 'done'].map((status) => [status, idsIn(status).length]),
  );
  assert.deepEqual(await counts(), expected);
  assert.ok((await page.locator('.corvela-card').count()) < 300, 'only the cards near the part in view are mounted');
  await page.getByRole('switch').click();
  assert.deepEqual(await counts(), { ...expected, cancelled: idsIn('cancelled').length });
  await page.context().close();
});

test('a card far down Done is scrolled to and opened', async () => {
  const page = await board();
  const last = idsIn('done').at(-1);
  assert.equal(await page.locator(`[data-ticket-id="${last}"]`).count(), 0);
  await cardsOf(page, 'done').evaluate((element) => (element.scrollTop = element.scrollHeight));
  const card = column(page, 'done').locator(`[data-ticket-id="${last}"]`);
  await card.locator('.corvela-card-title').click();
  await page.waitForURL((url) => url.pathname === `/tasks/${last}`);
  await page.locator('.ant-drawer-open').getByText(`Ticket ${last}:`, { exact: false }).first().waitFor();
  await page.context().close();
});

test('the keyboard walks down a long column, and the focused card outlives scrolling away', async () => {
  const page = await board();
  const backlog = idsIn('backlog');
  const focusedId = () => page.evaluate(() => Number(document.activeElement?.closest('[data-slot]')?.getAttribute('data-slot')));
  await column(page, 'backlog').locator(`[data-slot="${backlog[0]}"] [tabindex]`).first().focus();
  // Well past the cards mounted at first; a card's link takes a Tab of its own.
  const visited = [backlog[0]];
  for (let presses = 0; visited.at(-1) !== backlog[40] && presses < 200; presses++) {
    await page.keyboard.press('Tab');
    const id = await focusedId();
    if (id !== visited.at(-1)) visited.push(id);
  }
  assert.deepEqual(visited, backlog.slice(0, 41), 'every card in turn');
  // Far enough away that the cards around the focused one are no longer mounted.
  await cardsOf(page, 'backlog').evaluate((element) => (element.scrollTop = element.scrollHeight / 2));
  await column(page, 'backlog').locator(`[data-slot="${backlog[43]}"]`).waitFor({ state: 'detached' });
  assert.equal(await focusedId(), backlog[40]);
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focusedId(), backlog[39]);
  await page.context().close();
});

test('a poll of an unchanged list is answered 304 and leaves the board as it was', async () => {
  const page = await board();
  await cardsOf(page, 'backlog').evaluate((element) => (element.scrollTop = 5000));
  const top = await cardInView(page, 'backlog');
  await top.evaluate((element) => (element.dataset.marked = 'before the poll'));
  const before = await cardsOf(page, 'backlog').evaluate((element) => element.scrollTop);
  const answers = [];
  watchPolls(page, (status) => answers.push(status));
  await eventually(() => answers.includes(304), 15_000, 'a poll answered 304');
  assert.deepEqual(answers, [304]);
  assert.equal(await page.locator('[data-marked="before the poll"]').count(), 1, 'the card was not mounted again');
  assert.equal(await cardsOf(page, 'backlog').evaluate((element) => element.scrollTop), before);
  await page.context().close();
});

test('scrolling a long column moves its cards by just the distance scrolled', async () => {
  const page = await board();
  const scroller = cardsOf(page, 'done');
  await scroller.evaluate((element) => (element.scrollTop = element.scrollHeight));
  // Upwards, each step mounts cards above the view whose heights were only estimated so far.
  for (let step = 0; step < 8; step++) {
    const card = await cardInView(page, 'done');
    const offset = () => card.evaluate((element) => element.getBoundingClientRect().top);
    const before = await offset();
    await scroller.evaluate((element) => (element.scrollTop -= 600));
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.equal(Math.round((await offset()) - before), 600, `step ${step}`);
  }
  await page.context().close();
});

test('a ticket changed by another client shows after the next poll that brings a list', async () => {
  const page = await board();
  const id = idsIn('backlog')[0];
  const answers = [];
  watchPolls(page, (status) => answers.push(status));
  await started.service.api('PATCH', `/api/tickets/${id}`, { title: 'Renamed elsewhere' });
  await page.locator(`[data-ticket-id="${id}"]`, { hasText: 'Renamed elsewhere' }).waitFor();
  assert.deepEqual(answers.filter((status) => status === 200), [200], 'one full list brought the change');
  await page.context().close();
});

test('a drag from Backlog to Ready is accepted and survives the next poll', async () => {
  const page = await board();
  const id = idsIn('backlog').find((ticketId) => !fixture.tickets[ticketId - 1].depends_on.length);
  const release = await dragOver(page, id, 'ready');
  const answered = page.waitForResponse((r) => r.url().endsWith(`/api/tickets/${id}`) && r.request().method() === 'PATCH');
  await release();
  assert.equal(await columnOf(page, id), 'ready');
  assert.equal((await answered).status(), 200);
  const answers = [];
  watchPolls(page, (status) => answers.push(status));
  await eventually(() => answers.length > 0, 15_000, 'the next poll');
  await page.waitForTimeout(200);
  assert.equal(await columnOf(page, id), 'ready', 'the next poll keeps the card in Ready');
  assert.equal(Number(await column(page, 'ready').locator('.corvela-column-count').textContent()), 1);
  // Back to Backlog through the menu, before the worker would take it.
  await page.locator(`[data-ticket-id="${id}"] .corvela-move-tag`).hover();
  await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item').filter({ hasText: '→ backlog' }).click();
  await waitForColumn(page, id, 'backlog');
  await page.context().close();
});

// The board with 10,000 tickets (seeded through the service; most of them in
// Done and Backlog) in headless Chromium:
// - the time from the first ticket list's arrival to the cards on screen (goal ≤ 1 s),
//   as the page loads and on a started board;
// - the page's JS heap;
// - an unchanged poll: its answer (goal 304, no body) and scripting (goal ≤ 5 ms);
// - a poll that brings one changed ticket: scripting and the longest task;
// - scrolling the Done column and dragging a card from Backlog to Ready: the
//   page's main-thread tasks in a Chromium trace (goal: none over 50 ms), and
//   apart from the drag those of the list that the move brings in.
import { launchBrowser, startService } from '../e2e/harness.mjs';
import { LONG_RUN_STATUSES, boardFixture } from '../e2e/manyTickets.mjs';
import { firstScreen, heapMB, holdTicketLists, profiled, ticketPolls, traced } from './board-probe.mjs';

const TICKETS = 10_000;
const POLLS = 5;

const tasksText = ({ tasks, longest, over50, inLongest }) =>
  `${tasks} tasks, the longest ${longest.toFixed(1)} ms (${inLongest}), ${over50} over 50 ms (goal 0)`;

async function scrollDone(page) {
  const scroller = page.locator('.corvela-column[data-status="done"] .corvela-column-cards');
  const box = await scroller.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  for (let i = 0; i < 60; i++) {
    await page.mouse.wheel(0, 400);
    await page.waitForTimeout(16);
  }
  // A jump to the very end, as dragging the scroll bar does, and back up a little.
  await scroller.evaluate((element) => (element.scrollTop = element.scrollHeight));
  await page.waitForTimeout(100);
  for (let i = 0; i < 20; i++) {
    await page.mouse.wheel(0, -400);
    await page.waitForTimeout(16);
  }
  await page.waitForTimeout(200);
}

/**
 * Drags card `id` from Backlog to Ready; traces the gesture up to the card
 * shown in Ready, then, apart, the list that the move brings in. That list is
 * held back until the first trace is over.
 */
async function dragToReady(browser, page, id) {
  await page.evaluate(() => window.scrollTo(0, 0));
  const card = await page.locator(`[data-ticket-id="${id}"] .corvela-card-title`).boundingBox();
  const ready = await page.locator('.corvela-column[data-status="ready"]').boundingBox();
  const release = await holdTicketLists(page);
  const refreshed = ticketPolls(page, 1);
  const gesture = await traced(browser, page, async () => {
    const answered = page.waitForResponse((r) => r.url().endsWith(`/api/tickets/${id}`) && r.request().method() === 'PATCH');
    await page.mouse.move(card.x + 10, card.y + 5);
    await page.mouse.down();
    await page.mouse.move(card.x + 30, card.y + 15, { steps: 4 });
    await page.mouse.move(ready.x + ready.width / 2, ready.y + 120, { steps: 30 });
    await page.mouse.up();
    await answered;
    await page.waitForFunction(
      (ticketId) => document.querySelector(`[data-ticket-id="${ticketId}"]`)?.closest('.corvela-column')?.dataset.status === 'ready',
      id,
    );
  });
  const list = await traced(browser, page, async () => {
    release();
    await refreshed;
    await page.waitForTimeout(300);
  });
  await page.unrouteAll();
  return { gesture, list };
}

export default async function run() {
  const fixture = boardFixture(TICKETS, LONG_RUN_STATUSES);
  const shown = fixture.tickets.filter((ticket) => ticket.status !== 'cancelled').length;
  const service = await startService({ fixture, env: { CORVELA_WORKER_POLL: '60' } });
  const browser = await launchBrowser();
  try {
    const { context, page } = await firstScreen(browser, service, TICKETS, shown, 1000);
    console.log(`board: ${TICKETS} tickets: ${await page.locator('.corvela-card').count()} cards mounted`);
    const cdp = await context.newCDPSession(page);
    console.log(`board: ${TICKETS} tickets: JS heap ${(await heapMB(cdp)).toFixed(1)} MB after a full collection`);

    await page.waitForTimeout(1000);
    let statuses;
    const unchanged = await profiled(cdp, async () => {
      statuses = await ticketPolls(page, POLLS);
      await page.waitForTimeout(500);
    });
    console.log(
      `board: ${POLLS} polls of an unchanged ${TICKETS}-ticket list: ${statuses.filter((s) => s === 304).length} answered 304 ` +
        `(goal ${POLLS}), ${(unchanged.script / POLLS).toFixed(1)} ms of scripting per poll (goal ≤ 5 ms)`,
    );

    // One ticket renamed by another client: the next poll brings the whole list.
    const backlogCard = fixture.tickets.find((ticket) => ticket.status === 'backlog' && ticket.depends_on.length === 0);
    let changedTasks;
    const changed = await profiled(cdp, async () => {
      changedTasks = await traced(browser, page, async () => {
        const polled = ticketPolls(page, 1);
        await service.api('PATCH', `/api/tickets/${backlogCard.id}`, { title: 'Renamed by another client' });
        await polled;
        await page.locator(`[data-ticket-id="${backlogCard.id}"]`, { hasText: 'Renamed by another client' }).waitFor();
        await page.waitForTimeout(300);
      });
    });
    console.log(
      `board: a poll that brings one changed ticket of ${TICKETS}: ${changed.script.toFixed(1)} ms of scripting; ${tasksText(changedTasks)}`,
    );

    const scrolling = await traced(browser, page, () => scrollDone(page));
    console.log(`board: scrolling the Done column of ${TICKETS} tickets: ${tasksText(scrolling)}`);

    const dragging = await dragToReady(browser, page, backlogCard.id);
    console.log(`board: dragging a card from Backlog to Ready among ${TICKETS} tickets: ${tasksText(dragging.gesture)}`);
    console.log(`board: the list that the move brings in: ${tasksText(dragging.list)}`);
  } finally {
    await browser.close();
    await service.stop();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) await run();

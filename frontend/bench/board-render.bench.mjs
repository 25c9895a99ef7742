// The board with 1,000 tickets in headless Chromium against the real service:
// - the time from the first ticket list's arrival to the cards on screen (goal ≤ 300 ms),
//   as the page loads and on a started board;
// - the page's JS heap;
// - what a poll of an unchanged list costs: its answer (goal 304, no body), React
//   commits, card re-renders (goal 0) and the page's scripting time per poll (goal < 5 ms).
import { launchBrowser, startService } from '../e2e/harness.mjs';
import { boardFixture } from '../e2e/manyTickets.mjs';
import { firstScreen, heapMB, profiled, ticketPolls } from './board-probe.mjs';

const TICKETS = 1000;
const POLLS = 5;
const STATUSES = ['backlog', 'in_review', 'blocked', 'done', 'backlog', 'in_review'];

export default async function run() {
  const service = await startService({ fixture: boardFixture(TICKETS, STATUSES), env: { CORVELA_WORKER_POLL: '60' } });
  const browser = await launchBrowser();
  try {
    const { context, page } = await firstScreen(browser, service, TICKETS, TICKETS, 300);
    const cdp = await context.newCDPSession(page);
    console.log(`board: ${TICKETS} tickets: JS heap ${(await heapMB(cdp)).toFixed(1)} MB after a full collection`);

    await page.waitForTimeout(1000);
    const before = await page.evaluate(() => ({ commits: window.__probe.commits, cards: window.__probe.cardRenders }));
    let statuses;
    const time = await profiled(cdp, async () => {
      statuses = await ticketPolls(page, POLLS);
      await page.waitForTimeout(500);
    });
    const after = await page.evaluate(() => ({ commits: window.__probe.commits, cards: window.__probe.cardRenders }));
    console.log(
      `board: ${POLLS} polls of an unchanged ${TICKETS}-ticket list: ${statuses.filter((s) => s === 304).length} answered 304 ` +
        `(goal ${POLLS}), ${after.commits - before.commits} React commits, ${after.cards - before.cards} card re-renders (goal 0), ` +
        `${(time.script / POLLS).toFixed(1)} ms of scripting per poll (goal < 5 ms), of which ` +
        `${(time.fetch / POLLS).toFixed(1)} ms in the browser's own fetch; garbage collection ${(time.gc / POLLS).toFixed(1)} ms`,
    );
  } finally {
    await browser.close();
    await service.stop();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) await run();

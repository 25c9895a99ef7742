// Helpers of the board's own browser tests, next to the shared harness.
import { launchBrowser, openBoard, startService } from './harness.mjs';

export { launchBrowser, startService };

/** A board page (see openBoard) whose waits allow for a machine busy with other work. */
export async function openPage(browser, service, urlPath, options) {
  const page = await openBoard(browser, service, urlPath, options);
  page.context().setDefaultTimeout(60_000);
  return page;
}

/** The status of the column that shows ticket `id`, or null when no card shows it. */
export function columnOf(page, id) {
  return page.evaluate((ticketId) => {
    const card = document.querySelector(`.corvela-column [data-ticket-id="${ticketId}"]`);
    return card?.closest('.corvela-column')?.getAttribute('data-status') ?? null;
  }, id);
}

/** Waits until ticket `id` shows in the column of `status`. */
export async function waitForColumn(page, id, status) {
  await page.waitForFunction(
    ([ticketId, wanted]) =>
      document
        .querySelector(`.corvela-column [data-ticket-id="${ticketId}"]`)
        ?.closest('.corvela-column')
        ?.getAttribute('data-status') === wanted,
    [id, status],
  );
}

/** Presses on card `id`, drags it over the column of `status` and returns the release function. */
export async function dragOver(page, id, status) {
  const card = await page.locator(`.corvela-column [data-ticket-id="${id}"] .corvela-card-title`).boundingBox();
  const column = await page.locator(`.corvela-column[data-status="${status}"]`).boundingBox();
  await page.mouse.move(card.x + 10, card.y + 5);
  await page.mouse.down();
  await page.mouse.move(card.x + 30, card.y + 15, { steps: 4 });
  await page.mouse.move(column.x + column.width / 2, column.y + 80, { steps: 8 });
  return () => page.mouse.up();
}

/** The text of the newest toast, once one shows. */
export async function toast(page) {
  const notice = page.locator('.ant-message-notice-content').last();
  await notice.waitFor();
  return (await notice.innerText()).trim();
}

/** Collects the API requests a page sends whose method and path match. */
export function recordRequests(page, method, pathPattern) {
  const seen = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (request.method() === method && pathPattern.test(url.pathname)) seen.push(request);
  });
  return seen;
}

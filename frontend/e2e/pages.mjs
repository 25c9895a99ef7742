// What the board's browser tests do on a page: read toasts, record requests,
// fill the drawer's form, drag cards, take screenshots.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { screenshotDir } from './harness.mjs';

/** An onboarding state of a finished setup, so a fixture does not redirect to /setup. */
export const ONBOARDED = { completed_at: '2025-05-01T09:00:00Z' };

/** The text of the newest toast, once one shows. */
export async function lastToast(page) {
  const notice = page.locator('.ant-message-notice-content').last();
  await notice.waitFor();
  return (await notice.innerText()).trim();
}

/** Waits for a toast that holds `text`. */
export async function waitForToast(page, text) {
  await page.locator('.ant-message-notice', { hasText: text }).first().waitFor();
}

/** Collects, from now on, the requests a page sends whose method and URL path match. */
export function recordRequests(page, method, pathPattern) {
  const seen = [];
  page.on('request', (request) => {
    if (request.method() === method && pathPattern.test(new URL(request.url()).pathname)) seen.push(request);
  });
  return seen;
}

/** The form item of the open drawer with this label. */
export const field = (page, label) =>
  page.locator('.ant-drawer-open .ant-form-item').filter({ has: page.locator(`label:text-is("${label}")`) });

/** Opens the select in `container` and picks the option with this exact text. */
export async function pickOption(page, container, option) {
  await container.locator('.ant-select-selector').click();
  await page
    .locator('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option-content')
    .filter({ hasText: new RegExp(`^${option.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) })
    .click();
  // A single select's drop-down stays in the page until its closing animation
  // ends; the next select's options must not be read from it.
  if ((await container.locator('.ant-select-multiple').count()) === 0) {
    await page.waitForFunction(() => !document.querySelector('.ant-select-dropdown:not(.ant-select-dropdown-hidden)'));
  }
}

/** Opens the select of a drawer's form item and picks the option with this exact text. */
export const choose = (page, label, option) => pickOption(page, field(page, label), option);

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

function resultPath(name) {
  mkdirSync(screenshotDir, { recursive: true });
  return path.join(screenshotDir, name);
}

/** Saves what the page shows under frontend/test-results. */
export async function screenshot(page, name) {
  await page.screenshot({ path: resultPath(name), fullPage: false });
}

/** Saves what one element shows (scrolled into view) under frontend/test-results. */
export async function screenshotOf(locator, name) {
  await locator.screenshot({ path: resultPath(name) });
}

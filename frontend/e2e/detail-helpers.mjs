// Page helpers shared by the detail, PRD and stats browser tests.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { screenshotDir } from './harness.mjs';

export const ONBOARDED = { completed_at: '2025-05-01T09:00:00Z' };

/** The form item of the open drawer with this label. */
export const field = (page, label) =>
  page.locator('.ant-drawer-open .ant-form-item').filter({ has: page.locator(`label:text-is("${label}")`) });

/** Opens the select of a form item and picks the option with this exact text. */
export async function choose(page, label, option) {
  await field(page, label).locator('.ant-select-selector').click();
  await page
    .locator('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option-content')
    .filter({ hasText: new RegExp(`^${option.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) })
    .click();
  // A single select's drop-down stays in the page until its closing animation
  // ends; the next select's options must not be read from it.
  if ((await field(page, label).locator('.ant-select-multiple').count()) === 0) {
    await page.waitForFunction(() => !document.querySelector('.ant-select-dropdown:not(.ant-select-dropdown-hidden)'));
  }
}

export async function toast(page, text) {
  await page.locator('.ant-message-notice', { hasText: text }).first().waitFor();
}

/** Waits until `check` returns a truthy value, polling every 100 ms, up to `ms`. */
export async function eventually(check, ms = 10_000, what = 'condition') {
  const until = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export async function screenshot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  await page.screenshot({ path: path.join(screenshotDir, name), fullPage: false });
}

/** Counts the requests whose URL path matches `pattern`, from now on. */
export function countRequests(page, pattern, method = 'GET') {
  const seen = [];
  page.on('request', (request) => {
    if (request.method() === method && pattern.test(new URL(request.url()).pathname)) seen.push(Date.now());
  });
  return seen;
}

export { launchBrowser } from './harness.mjs';

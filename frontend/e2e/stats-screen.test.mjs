// The statistics screen against the real substitute service, with seeded
// history: throughput per local day, quality, where the time goes.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openBoard, serviceAndBrowser } from './harness.mjs';
import { ONBOARDED, screenshot } from './pages.mjs';

const DAY = 86_400_000;
const ago = (days, hours = 0) => new Date(Date.now() - days * DAY - hours * 3_600_000).toISOString().replace(/\.\d+Z$/, 'Z');

function doneTicket(id, daysAgo, runs) {
  const created = ago(daysAgo, 6);
  return {
    id,
    title: `Shipped thing ${id}`,
    status: 'done',
    created_at: created,
    updated_at: ago(daysAgo),
    history: [
      { status: 'ready', at: ago(daysAgo, 5) },
      { status: 'in_review', at: ago(daysAgo, 3) },
      { status: 'done', at: ago(daysAgo) },
    ],
    runs: Array.from({ length: runs }, (_, i) => ({
      id: id * 10 + i,
      kind: 'implement',
      status: 'succeeded',
      started_at: ago(daysAgo, 4.5 - i * 0.5),
      finished_at: ago(daysAgo, 3.2 - i * 0.5),
      exit_code: 0,
      num_turns: 8 + i,
      log: 'ok\n',
    })),
  };
}

const fixture = {
  onboarding: ONBOARDED,
  tickets: [
    doneTicket(1, 1, 1),
    doneTicket(2, 1, 2),
    doneTicket(3, 3, 1),
    doneTicket(4, 6, 1),
    doneTicket(5, 0, 1),
    { id: 6, title: 'Stuck', status: 'blocked' },
    {
      id: 7,
      title: 'Running now',
      status: 'in_progress',
      runs: [{ id: 90, kind: 'implement', status: 'running', started_at: ago(0, 0.2), log: '' }],
    },
  ],
};

describe('stats screen', () => {
  const started = serviceAndBrowser({ fixture });

  it('shows every section with the seeded history', async () => {
    const page = await openBoard(started.browser, started.service, '/stats');
    await page.getByText('Throughput · last 14 days').waitFor();
    const stats = await started.service.api('GET', '/api/stats');
    const text = await page.locator('body').innerText();
    assert.match(text, /Tickets tracked\s*7/);
    assert.match(text, /Waiting on you\s*1\s*blocked · needs a decision/);
    assert.match(text, new RegExp(`Done in 14 days\\s*${stats.throughput.done_at.length}`));
    assert.match(text, /Busy · implement run 90/);
    assert.match(text, /#7 Running now/);
    for (const heading of ['Quality', 'Where the time goes', 'Breakdowns', 'First-pass rate', 'Run outcomes', 'Block rate', 'By repo', 'By agent, model and effort']) {
      assert.ok(text.includes(heading), heading);
    }
    assert.match(text, /Runs recorded\s*\d+/);
    assert.equal(await page.locator('.corvela-stats-bar').count(), 28);
    // Every done moment falls inside the window, so the bars add up to it.
    const peaks = await page.locator('.corvela-stats-bar > div:first-child').allTextContents();
    assert.equal(peaks.filter(Boolean).length, 2);
    assert.match(text, /Review wait \(median\)/);
    // Each outcome's glyph is drawn from a font that has it, not as the empty
    // box of a missing one (the timer had none before a colour emoji font).
    const missing = await page.evaluate(() => {
      const family = getComputedStyle(document.body).fontFamily;
      const draw = (text) => {
        const canvas = document.createElement('canvas');
        canvas.width = 48;
        canvas.height = 48;
        const context = canvas.getContext('2d');
        context.font = `32px ${family}`;
        context.fillStyle = '#fff';
        context.fillText(text, 4, 38);
        return canvas.toDataURL();
      };
      // A code point no font draws: the box every missing glyph gets.
      const box = draw('\u{10FFFD}');
      if (draw('A') === box) return ['the reference box itself'];
      return ['✓', '✕', '⏱︎', '⚠︎', '●'].filter((glyph) => draw(glyph) === box);
    });
    assert.deepEqual(missing, []);
    await page.setViewportSize({ width: 1280, height: 1400 });
    await screenshot(page, 'stats.png');

    await page.getByText('Table', { exact: true }).click();
    const rows = page.locator('.ant-table-tbody tr.ant-table-row');
    await rows.first().waitFor();
    const cells = await page.locator('.ant-table').first().locator('tbody tr.ant-table-row td:nth-child(2)').allTextContents();
    assert.equal(cells.length, 14);
    assert.equal(cells.reduce((sum, c) => sum + Number(c), 0), stats.throughput.done_at.length);
  });
});

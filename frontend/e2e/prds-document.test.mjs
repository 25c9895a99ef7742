// PRD screens against the real substitute service: the document with its
// diagrams (drawn, and one that fails), the Mermaid chunks fetched only when
// a diagram appears, the tickets tab and an unknown PRD.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, openBoard, serviceAndBrowser } from './harness.mjs';
import { ONBOARDED, screenshot, waitForToast } from './pages.mjs';

const wide = Array.from({ length: 14 }, (_, i) => `  N${i}[Step number ${i} of the long chain]`).join(' --> \n');
const diagramDoc = [
  '# Search',
  '',
  'Users need to find tickets by text. Links open in a new tab: [docs](https://example.com/docs).',
  '',
  '## Flow',
  '',
  '```mermaid',
  'flowchart LR',
  '  A[Type a query] --> B{Any hits?}',
  '  B -- yes --> C[Show the list]',
  '  B -- no --> D[Say nothing matched]',
  '```',
  '',
  '## A wide one',
  '',
  '```mermaid',
  'flowchart LR',
  wide,
  '```',
  '',
  '## Broken',
  '',
  '```mermaid',
  'flowchart LR',
  '  A --> ((( nope',
  '```',
  '',
  '### Notes',
  '',
  '| Field | Meaning |',
  '|---|---|',
  '| `q` | the query |',
  '',
  '- [x] design',
  '- [ ] build',
].join('\n');

const fixture = {
  onboarding: ONBOARDED,
  prds: [
    { id: 1, title: 'Search', status: 'draft', body: diagramDoc },
    { id: 2, title: 'Plain text only', status: 'running', body: '# Plain\n\nNo diagrams here.\n\n```js\nconst x = 1;\n```' },
    { id: 3, title: 'Lost file', status: 'paused', body: '', missing: true },
  ],
  tickets: [
    { id: 11, title: 'Search box', status: 'backlog', prd_id: 1 },
    { id: 10, title: 'Search index', status: 'done', prd_id: 1 },
    { id: 12, title: 'Unrelated', status: 'backlog' },
  ],
};

describe('PRD screens', () => {
  const started = serviceAndBrowser({ fixture });
  const open = (urlPath) => openBoard(started.browser, started.service, urlPath);

  it('never fetches the diagram library for a document without diagrams', async () => {
    const page = await open('/prds/2');
    const scripts = [];
    page.on('request', (r) => scripts.push(new URL(r.url()).pathname));
    await page.locator('.md.md-doc h1', { hasText: 'Plain' }).waitFor();
    await page.waitForTimeout(1000);
    assert.deepEqual(scripts.filter((p) => /mermaid|cytoscape|katex/i.test(p)), []);
    assert.equal(await page.getByRole('button', { name: 'Process' }).count(), 0);
    await page.context().close();
  });

  it('draws diagrams, keeps a wide one at its natural width, and shows a broken one with its source', async () => {
    const page = await open('/prds/1');
    const chunks = [];
    page.on('request', (r) => {
      if (/mermaid/i.test(new URL(r.url()).pathname)) chunks.push(r.url());
    });
    await page.locator('.md-mermaid svg').nth(1).waitFor({ timeout: 20_000 });
    assert.ok(chunks.length > 0, 'the diagram chunks were fetched');
    const error = page.locator('.md-mermaid-error');
    await error.waitFor();
    assert.equal(await error.textContent(), 'This diagram could not be drawn.');
    assert.match(await page.locator('.md-mermaid-source code.language-mermaid').textContent(), /\(\(\( nope/);
    assert.equal(await page.locator('.md-mermaid').count(), 2);

    const ids = await page.locator('.md-mermaid svg').evaluateAll((svgs) => svgs.map((s) => s.id));
    assert.ok(ids.every((id) => /^mermaid-[A-Za-z0-9]+$/.test(id)), ids.join());
    const wideBox = await page.locator('.md-mermaid').nth(1).evaluate((d) => ({
      scroll: d.scrollWidth,
      client: d.clientWidth,
      style: d.querySelector('svg').getAttribute('style'),
    }));
    assert.equal(wideBox.style, 'max-width:none');
    assert.ok(wideBox.scroll > wideBox.client, 'the wide diagram scrolls sideways');

    const link = page.locator('.md-doc a', { hasText: 'docs' });
    assert.equal(await link.getAttribute('target'), '_blank');
    assert.equal(await link.getAttribute('rel'), 'noreferrer');
    await page.locator('.md-doc .md-table-wrap table').waitFor();
    await screenshot(page, 'prd-document.png');

    const process = page.getByRole('button', { name: 'Process' });
    assert.equal(await process.isEnabled(), true);

    await page.getByRole('tab', { name: 'Tickets (2)' }).click();
    await eventually(() => new URL(page.url()).pathname === '/prds/1/tasks', 5000, 'the tickets path');
    const cards = await page.locator('.corvela-card-title').allTextContents();
    assert.deepEqual(cards, ['#10 Search index', '#11 Search box']);
    await page.locator('.corvela-card', { hasText: 'Search box' }).click();
    await page.locator('.ant-drawer-title', { hasText: '#11 Search box' }).waitFor();
    assert.equal(new URL(page.url()).pathname, '/prds/1/tasks/11');
    await page.context().close();
  });

  it('says when a document file is missing', async () => {
    const page = await open('/prds/3');
    await page.getByText('The document file for this PRD is missing — the server could not read it.').waitFor();
    await page.context().close();
  });

  it('raises "PRD not found" for an unknown id and returns to the list', async () => {
    const page = await open('/prds/99');
    await waitForToast(page, 'PRD not found');
    await eventually(() => new URL(page.url()).pathname === '/prds', 5000, 'the path /prds');
    await page.locator('.corvela-prd-card', { hasText: '#1 Search' }).waitFor();
    assert.deepEqual(
      await page.locator('.corvela-prd-card').allTextContents(),
      ['#1 Searchdraft2 tickets', '#2 Plain text onlyrunning0 tickets', '#3 Lost filepaused0 tickets'],
    );
    await page.context().close();
  });
});

// Figures for the detail screens, against the real substitute service and the
// built board:
// - the diagram library's chunks: how many a document without diagrams
//   requests (goal 0), and how many one with a diagram does;
// - a running run's 5 MB log: time until it is on screen, and the page's long
//   tasks (goal: none over 100 ms) while it is refreshed every 2 s and grows.
//   Measured in plain headless Chromium without automation attached, by
//   detail-log-probe.html, because the automation's network instrumentation
//   alone turns every multi-megabyte response into long tasks.
import { spawn } from 'node:child_process';
import { appendFileSync, cpSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { CHROMIUM_FLAGS, distDir, freePort, launchBrowser, openBoard, startService } from '../e2e/harness.mjs';
import { ONBOARDED } from '../e2e/pages.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const LOG_BYTES = 5 * 1024 * 1024;
const REFRESHES = 5;
const END_MARKER = '[bench] end of the seeded log';

function bigLog() {
  const lines = [];
  let size = 0;
  for (let i = 0; size < LOG_BYTES; i++) {
    const line = `[00:${String(i % 60).padStart(2, '0')}] turn ${i}: editing src/module_${i % 97}.py — applied a change of ${i % 13} lines\n`;
    lines.push(line);
    size += Buffer.byteLength(line);
  }
  lines.push(`${END_MARKER}\n`);
  return lines.join('');
}

const LOG = bigLog();

const fixture = {
  onboarding: ONBOARDED,
  prds: [
    { id: 1, title: 'No diagrams', status: 'draft', body: '# Plain\n\nText only.\n\n```js\nconst x = 1;\n```' },
    { id: 2, title: 'One diagram', status: 'draft', body: '# Flow\n\n```mermaid\nflowchart LR\n  A --> B\n```' },
  ],
  tickets: [
    {
      id: 1,
      title: 'Huge log',
      status: 'in_progress',
      runs: [{ id: 7, kind: 'implement', status: 'running', started_at: '2025-05-01T09:10:00Z', log: LOG }],
    },
  ],
};

const DIAGRAM_CHUNK = /mermaid|cytoscape|katex|dagre|Diagram|diagram-/;

async function diagramRequests(browser, service, prdId, settle) {
  const page = await openBoard(browser, service, `/prds/${prdId}`);
  const requested = [];
  page.on('request', (r) => {
    const file = new URL(r.url()).pathname;
    if (file.startsWith('/assets/') && DIAGRAM_CHUNK.test(file)) requested.push(file);
  });
  await page.locator('.md.md-doc').waitFor();
  await settle(page);
  await page.context().close();
  return requested.length;
}

/**
 * Receives the probe's figures and serves the logs that do not come from the
 * service; on "grow" it makes the measured log grow every 2 s.
 */
async function startCollector(logFile) {
  let deliver;
  const logs = { whole: LOG, small: `${'a short line of output\n'.repeat(50)}${END_MARKER}\n` };
  const server = createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', async () => {
      response.setHeader('access-control-allow-origin', '*');
      const served = /^\/log\/(whole|small)$/.exec(request.url ?? '');
      if (served) {
        response.setHeader('content-type', 'text/plain; charset=utf-8');
        response.end(logs[served[1]]);
        return;
      }
      response.end();
      if (request.url === '/result') deliver?.(JSON.parse(body));
      if (request.url === '/grow') {
        const { mode } = JSON.parse(body);
        for (let i = 0; i < REFRESHES; i++) {
          const more = `[bench] appended line ${i}\n`.repeat(20);
          if (mode === 'tail') appendFileSync(logFile, more);
          else logs[mode] += more;
          await new Promise((r) => setTimeout(r, 2000));
        }
      }
    });
  });
  const port = await freePort();
  await new Promise((r) => server.listen(port, '127.0.0.1', r));
  return {
    url: `http://127.0.0.1:${port}`,
    next: () => new Promise((resolve) => (deliver = resolve)),
    close: () => new Promise((r) => server.close(r)),
  };
}

async function probe(service, collector, mode) {
  const profile = mkdtempSync(path.join(tmpdir(), 'corvela-bench-chromium-'));
  const hash = new URLSearchParams({
    mode,
    token: service.token,
    collector: collector.url,
    refreshes: String(REFRESHES),
    end: END_MARKER,
  });
  const result = collector.next().then((figures) => ({ ...figures, load: loadavg().map((l) => l.toFixed(1)).join(' ') }));
  const chromium = spawn(
    '/usr/bin/chromium',
    [
      ...CHROMIUM_FLAGS,
      `--user-data-dir=${profile}`,
      '--window-size=1280,900',
      '--remote-debugging-port=0',
      `${service.baseUrl}/detail-log-probe.html#${hash}`,
    ],
    { stdio: ['ignore', 'ignore', 'ignore'], env: { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: profile }, detached: true },
  );
  const timeout = new Promise((resolve) => setTimeout(() => resolve({ mode, error: 'no answer within 120 s' }), 120_000));
  try {
    return await Promise.race([result, timeout]);
  } finally {
    const exited = new Promise((r) => chromium.once('exit', r));
    try {
      process.kill(-chromium.pid, 'SIGTERM');
    } catch {
      // already gone
    }
    await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
    rmSync(profile, { recursive: true, force: true });
  }
}

const worst = (tasks) => (tasks.length ? Math.max(...tasks.map((t) => t.duration)).toFixed(0) : '0');

function report(what, figures) {
  if (figures.error) {
    console.log(`detail: ${what}: failed: ${figures.error}`);
    return;
  }
  console.log(`detail: ${what}: on screen ${figures.firstRender.toFixed(0)} ms after opening the run's panel (request included)`);
  console.log(`detail: ${what}: long tasks while opening: ${figures.openTasks.length}, longest ${worst(figures.openTasks)} ms`);
  console.log(
    `detail: ${what}: ${REFRESHES} refreshes 2000 ms apart, log growing: ${figures.refreshTasks.length} long tasks, longest ${worst(figures.refreshTasks)} ms (goal: none over 100 ms)`,
  );
  console.log(
    `detail: ${what}: px left below the view after opening / after the refreshes: ${figures.gapAfterOpen} / ${figures.gapAfterRefresh} (following the end: under 40)`,
  );
  console.log(`detail: ${what}: machine load while measured: ${figures.load}`);
}

export default async function run() {
  // The board's build plus the probe page, served by the service from one origin.
  const served = mkdtempSync(path.join(tmpdir(), 'corvela-bench-dist-'));
  cpSync(distDir, served, { recursive: true });
  cpSync(path.join(here, 'detail-log-probe.html'), path.join(served, 'detail-log-probe.html'));
  const service = await startService({ fixture, env: { CORVELA_DIST_DIR: served } });
  const collector = await startCollector(path.join(service.dataDir, 'run-logs', 'run-7.log'));
  try {
    const browser = await launchBrowser();
    try {
      const plain = await diagramRequests(browser, service, 1, (page) => page.waitForTimeout(1500));
      const drawn = await diagramRequests(browser, service, 2, (page) => page.locator('.md-mermaid svg').waitFor({ timeout: 30_000 }));
      console.log(`detail: diagram chunks requested by a document without diagrams: ${plain} (goal 0)`);
      console.log(`detail: diagram chunks requested by a document with one diagram: ${drawn}`);
    } finally {
      await browser.close();
    }
    // A small log first: the long tasks this machine shows anyway, a baseline
    // for the two big cases.
    report('small log (baseline)', await probe(service, collector, 'small'));
    // The whole 5 MB log, as a service that served all of it would send it.
    report('whole 5 MB log', await probe(service, collector, 'whole'));
    // The substitute service sends the last 2 MB, headed by a line that changes
    // as the log grows, so there every refresh replaces the whole text.
    report("service's 2 MB tail of it", await probe(service, collector, 'tail'));
  } finally {
    await collector.close();
    await service.stop();
    rmSync(served, { recursive: true, force: true });
  }
}

if (import.meta.url === `file://${process.argv[1]}`) await run();

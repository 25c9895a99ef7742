// The board's browser tests and benchmarks run against a real substitute
// service on a free port serving the built board, in Debian's Chromium driven
// by playwright-core. Page-level helpers are in pages.mjs.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../..');
export const distDir = path.join(repoRoot, 'frontend/dist');
export const screenshotDir = path.join(repoRoot, 'frontend/test-results');

let pythonPath;
export function python() {
  pythonPath ??= execFileSync(path.join(repoRoot, 'scripts/find-python'), { encoding: 'utf8' }).trim();
  return pythonPath;
}

/** A loopback port that nothing listens on right now. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Whether something accepts connections on `host`:`port`. */
export function portOpen(port, host) {
  return new Promise((resolve) => {
    const socket = connect({ port, host });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

/** Waits until `check` returns a truthy value and returns it, asking every `every` ms, up to `ms`. */
export async function eventually(check, ms = 10_000, what = 'condition', every = 100) {
  const until = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, every));
  }
}

/**
 * Starts the substitute service in a fresh data directory.
 * `fixture`: an object written as JSON and loaded with the service's seeding tool first.
 * `env`: extra environment for the launcher.
 */
export async function startService({ fixture, env = {}, token = 'test-token-e2e' } = {}) {
  if (!existsSync(path.join(distDir, 'index.html'))) throw new Error('no board build: run npm run build first');
  const dataDir = mkdtempSync(path.join(tmpdir(), 'corvela-e2e-'));
  const port = await freePort();
  // The MCP server gets a free port too, so services of parallel runs never collide.
  const mcpPort = await freePort();
  const baseEnv = {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    HOME: dataDir,
    LANG: 'C.UTF-8',
    PYTHONPATH: path.join(repoRoot, 'service/src'),
    PYTHONDONTWRITEBYTECODE: '1',
    CORVELA_DATA_DIR: dataDir,
    CORVELA_PROCESS_LOG_DIR: dataDir,
    CORVELA_DIST_DIR: distDir,
    CORVELA_API_PORT: String(port),
    CORVELA_AUTH_TOKEN: token,
    CORVELA_MCP_PORT: String(mcpPort),
    ...env,
  };
  if (fixture) {
    const file = path.join(dataDir, 'fixture.json');
    writeFileSync(file, JSON.stringify(fixture));
    try {
      execFileSync(python(), ['-m', 'corvela.devtools.seed', dataDir, file], {
        cwd: dataDir,
        env: baseEnv,
        stdio: ['ignore', 'inherit', 'inherit'],
      });
    } catch (error) {
      rmSync(dataDir, { recursive: true, force: true });
      throw error;
    }
  }
  const child = spawn(python(), ['-m', 'corvela.services.launch'], {
    cwd: dataDir,
    env: baseEnv,
    stdio: ['ignore', 'ignore', 'inherit'],
    detached: true,
  });
  // The API's address: loopback unless the test opts it into another one.
  const host = baseEnv.CORVELA_API_HOST ?? '127.0.0.1';
  let exited = false;
  child.once('exit', () => {
    exited = true;
  });
  await eventually(
    () => {
      if (exited) throw new Error('the service launcher exited before its API answered');
      return portOpen(port, host);
    },
    30_000,
    `an answer on ${host}:${port}`,
  );
  const baseUrl = `http://${host}:${port}`;
  return {
    baseUrl,
    port,
    token,
    dataDir,
    /** A direct API call with the test token, for arranging and checking state. */
    async api(method, apiPath, body) {
      const response = await fetch(baseUrl + apiPath, {
        method,
        headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await response.text();
      if (!response.ok) throw new Error(`${method} ${apiPath}: ${response.status} ${text}`);
      return text ? JSON.parse(text) : null;
    },
    async stop() {
      if (!exited) {
        try {
          process.kill(-child.pid, 'SIGTERM');
        } catch {
          // already gone
        }
        await eventually(() => exited, 15_000, 'the launcher to stop', 50).catch(() => process.kill(-child.pid, 'SIGKILL'));
      }
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** The flags every headless Chromium of the board's tests and benchmarks runs with. */
export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** Debian's Chromium; playwright-core gives every launch a fresh temporary profile of its own. */
export function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_FLAGS });
}

/**
 * A page on the service's own origin, with the token in local storage unless
 * `token` is null. Its waits allow for a machine busy with other work.
 */
export async function openBoard(browser, service, urlPath = '/', { token = service.token, viewport } = {}) {
  const context = await browser.newContext({ viewport: viewport ?? { width: 1280, height: 900 } });
  if (token !== null) {
    await context.addInitScript((t) => {
      if (!sessionStorage.getItem('corvela.test.seeded')) {
        localStorage.setItem('corvela.token', t);
        sessionStorage.setItem('corvela.test.seeded', '1');
      }
    }, token);
  }
  context.setDefaultTimeout(60_000);
  const page = await context.newPage();
  await page.goto(service.baseUrl + urlPath);
  return page;
}

/**
 * A service (started with `options`, as startService takes them) and a
 * browser for the tests of the current file or suite: started before its
 * first test, stopped after its last. Both are read from the returned object.
 */
export function serviceAndBrowser(options) {
  const started = { service: null, browser: null };
  before(async () => {
    started.service = await startService(options);
    started.browser = await launchBrowser();
  });
  after(async () => {
    await started.browser?.close();
    await started.service?.stop();
  });
  return started;
}

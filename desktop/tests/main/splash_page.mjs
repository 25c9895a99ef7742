// The splash page in headless Chromium, driven through a stand-in for the
// shell's event global: usage  node splash_page.mjs path/to/splash.html
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL, fileURLToPath } from "node:url";

const repo = resolve(fileURLToPath(import.meta.url), "../../../..");
const require = createRequire(join(repo, "frontend/package.json"));
const { chromium } = require("playwright-core");

const splash = pathToFileURL(resolve(process.argv[2])).href;
const profile = mkdtempSync(join(tmpdir(), "corvela-splash-"));
let browser;

before(async () => {
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    viewport: { width: 620, height: 380 },
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
    ],
  });
});

after(async () => {
  await browser?.close();
  rmSync(profile, { recursive: true, force: true });
});

// A fresh page with a stand-in event global; `send` raises an event in it.
async function open() {
  const page = await browser.newPage();
  await page.addInitScript(() => {
    const handlers = {};
    window.__emitted = [];
    window.__corvela = {
      event: {
        listen: (name, handler) => {
          (handlers[name] ||= []).push(handler);
          return Promise.resolve(() => {});
        },
        emit: (name) => {
          window.__emitted.push({ name, listening: Object.keys(handlers).sort() });
          return Promise.resolve();
        },
      },
    };
    window.__send = (name, payload) => (handlers[name] || []).forEach((h) => h({ event: name, payload }));
  });
  await page.goto(splash);
  const send = (name, payload) => page.evaluate(([n, p]) => window.__send(n, p), [name, payload]);
  const state = () =>
    page.evaluate(() => {
      const failure = document.getElementById("failure");
      return {
        status: document.getElementById("status").textContent,
        trail: [...document.querySelectorAll("#trail li")].map((li) => li.textContent),
        failureShown: getComputedStyle(failure).display !== "none",
        failureText: failure.firstChild?.nodeType === Node.TEXT_NODE ? failure.firstChild.data : "",
        logs: [...failure.querySelectorAll("small")].map((s) => s.textContent),
        elements: failure.querySelectorAll("*").length + document.querySelectorAll("#status *, #trail li *").length,
      };
    });
  return { page, send, state };
}

const status = (text) => ["corvela://status", text];
const failed = (text) => ["corvela://failed", text];
const trail = (...events) => ["corvela://trail", JSON.stringify(events)];

test("starts with the product name and 'starting…'", async () => {
  const { page, state } = await open();
  assert.equal(await page.title(), "corvela");
  assert.equal(await page.evaluate(() => document.documentElement.lang), "en");
  assert.equal(await page.textContent("h1"), "corvela");
  assert.deepEqual(await state(), {
    status: "starting…", trail: [], failureShown: false, failureText: "", logs: [], elements: 0,
  });
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(20, 22, 26)");
  await page.close();
});

test("each status pushes the previous one onto the trail, newest first", async () => {
  const { page, send, state } = await open();
  for (const line of ["reading your shell's PATH", "creating a Python environment", "starting the worker"])
    await send(...status(line));
  const s = await state();
  assert.equal(s.status, "starting the worker");
  assert.deepEqual(s.trail, ["creating a Python environment", "reading your shell's PATH", "starting…"]);
  assert.equal(s.failureShown, false);
  await page.close();
});

test("the trail keeps every line but shows at most five", async () => {
  const { page, send } = await open();
  for (let i = 1; i <= 9; i++) await send(...status(`step ${i}`));
  const { items, height, lineHeight } = await page.evaluate(() => {
    const trail = document.getElementById("trail");
    return { items: trail.children.length, height: trail.clientHeight, lineHeight: parseFloat(getComputedStyle(trail).lineHeight) };
  });
  assert.equal(items, 9);
  assert.ok(height <= 5 * lineHeight + 0.5, `trail is ${height}px for ${lineHeight}px lines`);
  await page.close();
});

test("a failure replaces the 'failed: ' line and shows the panel with the log location", async () => {
  const { page, send, state } = await open();
  await send(...status("starting the worker, the api and the mcp server"));
  await send(...status("failed: nothing answered on 127.0.0.1:8710"));
  await send(...failed("nothing answered on 127.0.0.1:8710"));
  assert.deepEqual(await state(), {
    status: "corvela could not start.",
    trail: ["starting the worker, the api and the mcp server", "starting…"],
    failureShown: true,
    failureText: "nothing answered on 127.0.0.1:8710",
    logs: ["Logs: ~/Library/Logs/corvela"],
    elements: 1,
  });
  await page.screenshot({ path: join(process.cwd(), "splash-failure.png") });
  await page.close();
});

test("a second failure replaces the text and keeps one log line", async () => {
  const { page, send, state } = await open();
  await send(...failed("first"));
  await send(...failed("second"));
  const s = await state();
  assert.equal(s.failureText, "second");
  assert.deepEqual(s.logs, ["Logs: ~/Library/Logs/corvela"]);
  assert.deepEqual(s.trail, []);
  await page.close();
});

test("a status after a failure moves the failure line to the trail and keeps the panel", async () => {
  const { page, send, state } = await open();
  await send(...failed("boom"));
  await send(...status("quitting"));
  const s = await state();
  assert.equal(s.status, "quitting");
  assert.deepEqual(s.trail, ["corvela could not start."]);
  assert.equal(s.failureShown, true);
  await page.close();
});

test("markup in statuses and failures is shown literally", async () => {
  const { page, send, state } = await open();
  await send(...status("<b>bold</b> & <img src=x onerror=alert(1)>"));
  await send(...status("next"));
  await send(...failed("<script>boom()</script>"));
  const s = await state();
  assert.deepEqual(s.trail, ["<b>bold</b> & <img src=x onerror=alert(1)>", "starting…"]);
  assert.equal(s.failureText, "<script>boom()</script>");
  assert.equal(s.elements, 1, "only the log line's <small> is an element");
  await page.close();
});

test("a multi-line failure keeps its line breaks", async () => {
  const { page, send } = await open();
  await send(...failed('"python3" failed:\nline one\nline two'));
  const { text, whiteSpace, lines } = await page.evaluate(() => {
    const failure = document.getElementById("failure");
    return {
      text: failure.innerText,
      whiteSpace: getComputedStyle(failure).whiteSpace,
      lines: Math.round(failure.firstChild.parentElement.getClientRects()[0].height),
    };
  });
  assert.equal(whiteSpace, "pre-wrap");
  assert.ok(text.startsWith('"python3" failed:\nline one\nline two'), JSON.stringify(text));
  assert.ok(lines > 3 * 13, `panel is ${lines}px high`);
  await page.close();
});

test("once it listens, the page asks for what was said before, once", async () => {
  const { page } = await open();
  await page.waitForFunction(() => window.__emitted.length > 0);
  assert.deepEqual(await page.evaluate(() => window.__emitted), [
    { name: "corvela://replay", listening: ["corvela://failed", "corvela://logs", "corvela://status", "corvela://trail"] },
  ]);
  await page.close();
});

test("the trail shows what was said before the page listened, as if it had listened all along", async () => {
  const cases = [
    {
      name: "statuses only",
      live: [],
      trail: [status("reading your shell's PATH"), status("creating a Python environment")],
      want: { status: "creating a Python environment", trail: ["reading your shell's PATH", "starting…"], failureShown: false, failureText: "" },
    },
    {
      name: "a failure before the page listened",
      live: [],
      trail: [status("reading your shell's PATH"), status("failed: no <wheel>"), failed("no <wheel>")],
      want: { status: "corvela could not start.", trail: ["reading your shell's PATH", "starting…"], failureShown: true, failureText: "no <wheel>" },
    },
    {
      name: "the log folder the shell named",
      live: [],
      trail: [["corvela://logs", "~/.local/state/corvela/logs"], status("failed: boom"), failed("boom")],
      want: { status: "corvela could not start.", trail: ["starting…"], failureShown: true, failureText: "boom" },
      logs: ["Logs: ~/.local/state/corvela/logs"],
    },
    {
      // What arrived while the page waited for the answer is part of it.
      name: "lines heard live before the answer",
      live: [status("starting the worker"), status("failed: boom"), failed("boom")],
      trail: [status("creating a Python environment"), status("starting the worker"), status("failed: boom"), failed("boom")],
      want: { status: "corvela could not start.", trail: ["starting the worker", "creating a Python environment", "starting…"], failureShown: true, failureText: "boom" },
    },
    {
      name: "one line, heard live and in the trail",
      live: [status("one")],
      trail: [status("one")],
      want: { status: "one", trail: ["starting…"], failureShown: false, failureText: "" },
    },
  ];
  for (const c of cases) {
    const { page, send, state } = await open();
    for (const event of c.live) await send(...event);
    await send(...trail(...c.trail));
    const { status: shown, trail: kept, failureShown, failureText, logs } = await state();
    assert.deepEqual({ status: shown, trail: kept, failureShown, failureText }, c.want, c.name);
    assert.equal(logs.length, c.want.failureShown ? 1 : 0, c.name);
    if (c.logs) assert.deepEqual(logs, c.logs, c.name);
    await page.close();
  }
});

test("a second trail changes nothing; statuses after the trail go on as usual", async () => {
  const { page, send, state } = await open();
  await send(...trail(status("one")));
  await send(...status("two"));
  await send(...trail(status("something else")));
  const s = await state();
  assert.equal(s.status, "two");
  assert.deepEqual(s.trail, ["one", "starting…"]);
  await page.close();
});

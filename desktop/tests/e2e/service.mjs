// The shipped executable with the real service under Xvfb: first launch (the
// Python environment is built), the board showing the service's tickets, quit
// by closing the window, a quit while the service starts, later launches on
// the same home, a quit with runs in flight (one notification), and a broken
// wheel (the failure panel).
//   node service.mjs path/to/corvela path/to/close-window OUT_DIR
//
// Needs the service wheel in desktop/resources/wheel (make resources), a
// Python 3.12+ (scripts/find-python), a private session bus (dbus-run-session)
// that the test's notification server owns the notifications name on, and
// /usr/bin/python3 with python3-gi and the AT-SPI typelib for that server and
// for reading the pages through the accessibility bus.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { promisify } from "node:util";
import { copyFileSync, mkdirSync, readdirSync, symlinkSync, writeFileSync, chmodSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import {
  tempHome, readLog, until, start, screenshot, desktopLines, freePort, groupAlive, launcher, launcherGroup,
  serviceProcesses, systemPython, shows, dataDir, loginShell, seed,
} from "./harness.mjs";

const [program, closeWindow, windowIcons, out] = process.argv.slice(2);
mkdirSync(out, { recursive: true });
const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, "../../..");
const resources = join(repo, "desktop/resources");

const upLine = (port) => `corvela is up on http://127.0.0.1:${port}`;
const starting = "starting the worker, the api and the mcp server";
const stopped = "stopped the launcher and everything under it";
const plural = "Runs were interrupted by quitting. Their work is kept; the tickets are waiting for you to requeue them.";

function wheel() {
  const wheels = (() => {
    try {
      return readdirSync(join(resources, "wheel")).filter((n) => n.endsWith(".whl")).sort();
    } catch {
      return [];
    }
  })();
  if (!wheels.length) throw new Error(`no service wheel in ${resources}/wheel — run \`make resources\` first`);
  return join(resources, "wheel", wheels.at(-1));
}

// A screenshot for whoever looks into a failure, once the page has painted
// more than its background (or after 10 s).
async function painted(path) {
  await until("a painted screen", async () => {
    await screenshot(path);
    const { stdout } = await run("convert", [path, "-format", "%k", "info:"]);
    return Number(stdout) > 16;
  }, { timeout: 10000, every: 500 }).catch(() => {});
}

// The notification server on the test's bus; `posted` lists what it was sent.
async function notificationServer() {
  const server = spawn(systemPython, [join(here, "notifications.py")], { stdio: ["ignore", "pipe", "inherit"] });
  const posted = [];
  let ready = false;
  let pending = "";
  server.stdout.setEncoding("utf8").on("data", (chunk) => {
    pending += chunk;
    const lines = pending.split("\n");
    pending = lines.pop();
    for (const line of lines) {
      if (line === "ready") ready = true;
      else posted.push(JSON.parse(line));
    }
  });
  await until("the notification server", () => ready, { timeout: 15000 });
  return { posted, stop: () => server.kill("SIGTERM") };
}

let python, notifications, ports;
const shared = tempHome();

function launch(home, extra = {}) {
  return start(extra.program ?? program, {
    HOME: home.home,
    SHELL: loginShell(home.home, python),
    // The PATH the app inherits; the Python 3.12+ is on the login shell's.
    PATH: "/usr/bin:/bin",
    // The service's own settings, inherited through the shell: ports of this
    // test's own, and no package index for pip.
    CORVELA_API_PORT: String(ports.api),
    CORVELA_MCP_PORT: String(ports.mcp),
    PIP_NO_INDEX: "1",
    PIP_DISABLE_PIP_VERSION_CHECK: "1",
  });
}

// After a test, pass or fail: the app is gone, and so is a launcher it left.
async function end(app, home) {
  app.stop("SIGKILL");
  await app.exited;
  const left = launcherGroup(dataDir(home.home));
  if (left) process.kill(-left, "SIGKILL");
}

// Until the shell says the service is up; a failed start ends the wait at once.
function up(home, from) {
  return until("the service to be up", () => {
    const lines = desktopLines(home.log, from);
    if (lines.some((l) => l.startsWith("failed: "))) throw new Error(`start-up failed:\n${readLog(home.log)}`);
    return lines.includes(upLine(ports.api));
  }, { timeout: 180000, every: 200 });
}

before(async () => {
  wheel();
  python = (await run(join(repo, "scripts/find-python")).catch(() => ({ stdout: "" }))).stdout.trim();
  assert.ok(python, "no Python 3.12 or newer on this machine (scripts/find-python)");
  assert.ok(process.env.DBUS_SESSION_BUS_ADDRESS, "no session bus: run under dbus-run-session (make test-e2e)");
  notifications = await notificationServer();
  ports = { api: await freePort(), mcp: await freePort() };
});

after(() => {
  notifications?.stop();
  shared.remove();
});

test("first launch: runtime lines in order, the board shows the tickets, closing it stops the service",
  { timeout: 300000 }, async () => {
    // Tickets in columns the worker leaves alone, written with the wheel's own code.
    await seed(shared.home, {
      onboarding: { completed_at: "2025-05-01T09:00:00Z" },
      tickets: [
        { title: "Teach the parrot to whistle", status: "backlog" },
        { title: "Paint the fence blue", status: "in_review" },
      ],
    }, python, wheel());

    const app = launch(shared);
    try {
      await up(shared, 0);
      assert.deepEqual(desktopLines(shared.log), [
        "reading your shell's PATH",
        "installing corvela — first run only, and it can take a few minutes",
        "creating a Python environment",
        "starting the worker, the api and the mcp server",
        upLine(ports.api),
      ]);
      await shows("the tickets on the board", ["Teach the parrot to whistle", "Paint the fence blue"]);
      await painted(join(out, "board.png"));
      const group = launcherGroup(dataDir(shared.home));
      assert.ok(group > 0, "the launcher runs");

      const before = readLog(shared.log).length;
      await run(closeWindow, [String(app.child.pid)]);
      assert.deepEqual(await app.exited, { code: 0, signal: null });
      assert.deepEqual(desktopLines(shared.log, before), [stopped]);
      await until("the launcher's group to be gone", () => !groupAlive(group), { timeout: 10000 });
    } catch (error) {
      console.error(app.stderr());
      throw error;
    } finally {
      await end(app, shared);
    }
  });

test("a quit while the service starts leaves none of it; the next launch starts its own launcher",
  { timeout: 300000 }, async (t) => {
    // The bootstrap starts with the process: its first line comes before the
    // splash exists, the launch line mostly so too, and the board's page
    // loads hidden from the splash's showing until the service is up.
    for (const [moment, line] of [["before the splash exists", "reading your shell's PATH"], ["as the launcher starts", starting]]) {
      const from = readLog(shared.log).length;
      const app = launch(shared);
      try {
        await until(`the line "${line}"`, () => desktopLines(shared.log, from).includes(line), { every: 10 });
        app.stop("SIGTERM");
        assert.deepEqual(await app.exited, { code: 0, signal: null }, moment);
        // The quit races the service's own start; when the service wins, what
        // follows still holds, for a quit right after the start.
        if (desktopLines(shared.log, from).includes(upLine(ports.api))) t.diagnostic(`${moment}: the service was up before the quit`);
        await until("no process of the service", () => serviceProcesses(dataDir(shared.home)).length === 0,
          { timeout: 5000 }).catch(() => {
          throw new Error(`${moment}: still running: ${serviceProcesses(dataDir(shared.home)).join(" ")}`);
        });
      } catch (error) {
        console.error(app.stderr());
        throw error;
      } finally {
        await end(app, shared);
      }
    }

    const next = readLog(shared.log).length;
    const again = launch(shared);
    try {
      await up(shared, next);
      assert.equal(launcher(dataDir(shared.home))?.parent, again.child.pid, "the launcher is this launch's own");
      assert.ok(!readLog(shared.log).slice(next).includes("another launcher already runs"), readLog(shared.log));
      const group = launcherGroup(dataDir(shared.home));
      again.stop("SIGTERM");
      assert.deepEqual(await again.exited, { code: 0, signal: null });
      assert.deepEqual(desktopLines(shared.log, next).at(-1), stopped);
      await until("the launcher's group to be gone", () => !groupAlive(group), { timeout: 10000 });
    } catch (error) {
      console.error(again.stderr());
      throw error;
    } finally {
      await end(again, shared);
    }
  });

test("a later launch skips the runtime; a quit with runs in flight warns once", { timeout: 300000 }, async () => {
  const from = readLog(shared.log).length;
  const app = launch(shared);
  try {
    await up(shared, from);
    assert.deepEqual(desktopLines(shared.log, from), [
      "reading your shell's PATH",
      "starting the worker, the api and the mcp server",
      upLine(ports.api),
    ]);
    const group = launcherGroup(dataDir(shared.home));
    assert.ok(group > 0, "the launcher runs");

    // Two runs going (no worker owns seeded runs, so they stay running).
    await seed(shared.home, {
      tickets: ["Dig the well", "Mend the roof"].map((title) => ({
        title, status: "in_progress", runs: [{ kind: "implement", status: "running" }],
      })),
    }, join(dataDir(shared.home), "runtime/bin/python3"));

    const before = readLog(shared.log).length;
    app.stop("SIGTERM");
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    assert.deepEqual(desktopLines(shared.log, before), ["quitting with 2 run(s) in flight — stopping them", stopped]);
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(notifications.posted, [{ app: "corvela", summary: "corvela", body: plural }]);
    await until("the launcher's group to be gone", () => !groupAlive(group), { timeout: 10000 });
  } catch (error) {
    console.error(app.stderr());
    throw error;
  } finally {
    await end(app, shared);
  }
});

test("a broken wheel ends the start with the failure panel", { timeout: 300000 }, async () => {
  const home = tempHome();
  // An installed layout of its own: the executable, and beside it
  // ../lib/corvela holding the resources with a wheel that is not one.
  const bin = join(home.home, "app/bin");
  const share = join(home.home, "app/lib/corvela");
  mkdirSync(bin, { recursive: true });
  mkdirSync(join(share, "wheel"), { recursive: true });
  copyFileSync(program, join(bin, "corvela"));
  chmodSync(join(bin, "corvela"), 0o755);
  writeFileSync(join(share, "wheel", "corvela-0.1.0-py3-none-any.whl"), "this is not a zip archive\n");
  symlinkSync(join(resources, "dist"), join(share, "dist"));
  const app = launch(home, { program: join(bin, "corvela") });
  try {
    const failed = await until("the failure", () => desktopLines(home.log).find((l) => l.startsWith("failed: ")),
      { timeout: 180000 });
    assert.deepEqual(desktopLines(home.log).slice(0, 3), [
      "reading your shell's PATH",
      "installing corvela — first run only, and it can take a few minutes",
      "creating a Python environment",
    ]);
    assert.match(failed, /^failed: ".*\/runtime\/bin\/python3" failed: /);
    const message = readLog(home.log).split("desktop: failed: ")[1].split("\ndesktop: ")[0].trimEnd();
    await shows("the failure panel", ["corvela could not start.", message.split("\n")[0], "Logs: ~/.local/state/corvela/logs"]);
    await painted(join(out, "failed.png"));
    // No board came up with the failure: the splash is the one window on screen.
    const { stdout: windows } = await run(windowIcons, [String(app.child.pid)]);
    assert.equal(windows.trim().split("\n").length, 1, windows);

    app.stop("SIGTERM");
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    assert.equal(desktopLines(home.log).at(-1), failed, "nothing was running, so nothing is stopped");
  } catch (error) {
    console.error(app.stderr());
    throw error;
  } finally {
    await end(app, home);
    home.remove();
  }
});

// One app, one service, under Xvfb with the real service: a desktop killed
// outright whose service lives on is replaced by the next start, which stops
// that service and shows its own; a second start while the app runs only
// brings the running one to the front.
//   node instances.mjs path/to/corvela OUT_DIR
//
// The service left behind is made by the test: the launcher of the killed
// desktop stops itself once its desktop is gone, so the test starts the same
// launcher again, detached, with the environment the desktop gave it but
// without CORVELA_PACKAGED, which is what makes it watch its desktop. That is
// a service from an earlier version, or one whose watch failed: nobody stops
// it unless the desktop does. Needs what service.mjs needs.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { promisify } from "node:util";
import { closeSync, mkdirSync, openSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import {
  tempHome, readLog, until, start, screenshot, desktopLines, freePort, groupAlive, launcher, serviceProcesses, shows,
  dataDir, loginShell, seed,
} from "./harness.mjs";

const [program, out] = process.argv.slice(2);
mkdirSync(out, { recursive: true });
const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, "../../..");
const resources = join(repo, "desktop/resources");

const upLine = (port) => `corvela is up on http://127.0.0.1:${port}`;
const stopped = "stopped the launcher and everything under it";
const left = (pid) => `stopping a corvela service left running by an earlier start (pid ${pid})`;

function wheel() {
  const wheels = readdirSync(join(resources, "wheel")).filter((n) => n.endsWith(".whl")).sort();
  if (!wheels.length) throw new Error(`no service wheel in ${resources}/wheel — run \`make resources\` first`);
  return join(resources, "wheel", wheels.at(-1));
}

let python, ports;
const home = tempHome();
const data = dataDir(home.home);

function launch() {
  return start(program, {
    HOME: home.home,
    SHELL: loginShell(home.home, python),
    PATH: "/usr/bin:/bin",
    CORVELA_API_PORT: String(ports.api),
    CORVELA_MCP_PORT: String(ports.mcp),
    PIP_NO_INDEX: "1",
    PIP_DISABLE_PIP_VERSION_CHECK: "1",
  });
}

function up(from) {
  return until("the service to be up", () => {
    const lines = desktopLines(home.log, from);
    if (lines.some((l) => l.startsWith("failed: "))) throw new Error(`start-up failed:\n${readLog(home.log)}`);
    return lines.includes(upLine(ports.api));
  }, { timeout: 180000, every: 200 });
}

// The environment of process `pid`, as an object.
function environment(pid) {
  return Object.fromEntries(readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").filter(Boolean)
    .map((entry) => [entry.slice(0, entry.indexOf("=")), entry.slice(entry.indexOf("=") + 1)]));
}

const lockedBy = () => Number(readLog(join(data, "launcher.lock")).trim()) || 0;

// Kills whatever of the service is left, so that a failed test leaves nothing.
function sweep() {
  for (const pid of serviceProcesses(data)) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // gone meanwhile
    }
  }
}

before(async () => {
  wheel();
  python = (await run(join(repo, "scripts/find-python")).catch(() => ({ stdout: "" }))).stdout.trim();
  assert.ok(python, "no Python 3.12 or newer on this machine (scripts/find-python)");
  assert.ok(process.env.DBUS_SESSION_BUS_ADDRESS, "no session bus: run under dbus-run-session (make test-e2e)");
  ports = { api: await freePort(), mcp: await freePort() };
  await seed(home.home, {
    onboarding: { completed_at: "2025-05-01T09:00:00Z" },
    tickets: [{ title: "Count the lighthouse steps", status: "backlog" }],
  }, python, wheel());
});

after(() => {
  sweep();
  home.remove();
});

test("a service left running by a desktop killed outright is stopped by the next start, which shows its own",
  { timeout: 600000 }, async () => {
    const first = launch();
    let second;
    try {
      await up(0);
      const killed = launcher(data);
      assert.equal(killed?.parent, first.child.pid, "the first start's launcher");
      const env = environment(killed.pid);
      first.stop("SIGKILL");
      await first.exited;
      await until("the killed desktop's service to stop itself", () => !groupAlive(killed.group), { timeout: 15000 });

      // The same service again, detached (its parent exits at once), and
      // without the watch for its desktop.
      delete env.CORVELA_PACKAGED;
      const log = openSync(join(out, "orphan.log"), "w");
      const detach = spawn("/usr/bin/setsid", ["--fork", join(data, "runtime/bin/python3"), "-m",
        "corvela.services.launch"], { cwd: data, env, stdio: ["ignore", log, log] });
      await new Promise((resolve) => detach.on("exit", resolve));
      closeSync(log);
      const orphan = await until("the orphaned service to hold the data directory", () => {
        const pid = lockedBy();
        return pid && launcher(data)?.pid === pid ? launcher(data) : null;
      }, { timeout: 30000 });
      assert.notEqual(orphan.parent, detach.pid, "taken in by init or a subreaper");

      const from = readLog(home.log).length;
      second = launch();
      await up(from);
      const lines = desktopLines(home.log, from);
      assert.deepEqual(lines.slice(0, 2), [left(orphan.pid), "reading your shell's PATH"]);
      assert.equal(lines.at(-1), upLine(ports.api));
      assert.ok(!groupAlive(orphan.group), "the orphaned service is gone");
      const own = launcher(data);
      assert.notEqual(own.pid, orphan.pid);
      assert.equal(own.parent, second.child.pid, "the launcher is the second start's own");
      assert.equal(lockedBy(), own.pid, "and it holds the data directory");

      await shows("the board", ["Count the lighthouse steps"]);
      await screenshot(join(out, "second-start.png"));

      const before = readLog(home.log).length;
      second.stop("SIGTERM");
      assert.deepEqual(await second.exited, { code: 0, signal: null });
      assert.deepEqual(desktopLines(home.log, before), [stopped]);
      await until("no process of either service", () => serviceProcesses(data).length === 0, { timeout: 10000 })
        .catch(() => {
          throw new Error(`still running: ${serviceProcesses(data).join(" ")}`);
        });
    } catch (error) {
      console.error(first.stderr(), second?.stderr());
      throw error;
    } finally {
      first.stop("SIGKILL");
      second?.stop("SIGKILL");
      sweep();
    }
  });

test("a second start while the app runs ends at once and leaves the first with its service", { timeout: 300000 },
  async () => {
    const from = readLog(home.log).length;
    const first = launch();
    let second;
    try {
      await up(from);
      const serving = launcher(data);
      assert.equal(serving?.parent, first.child.pid);

      const before = readLog(home.log).length;
      second = launch();
      assert.deepEqual(await second.exited, { code: 0, signal: null });
      assert.equal(readLog(home.log).length, before, "the second start said nothing: it started nothing");
      // The same process, parent and group; whether it is running or asleep is a moment's.
      const identity = (p) => p && { pid: p.pid, parent: p.parent, group: p.group };
      assert.deepEqual(identity(launcher(data)), identity(serving), "the first start's service runs on");
      await shows("the first start's board", ["Count the lighthouse steps"]);

      first.stop("SIGTERM");
      assert.deepEqual(await first.exited, { code: 0, signal: null });
      assert.deepEqual(desktopLines(home.log, before), [stopped]);
      await until("no process of the service", () => serviceProcesses(data).length === 0, { timeout: 10000 });
    } catch (error) {
      console.error(first.stderr(), second?.stderr());
      throw error;
    } finally {
      first.stop("SIGKILL");
      second?.stop("SIGKILL");
      sweep();
    }
  });

// What the shell's start-up benchmarks share: a throw-away home with a login
// shell and free service ports, one launch of the shell to its board's first
// paint with tickets, one launch of the service alone to an open port, a board
// of many tickets, and the memory of a process tree.
import { execFileSync, spawn } from "node:child_process";
import {
  chmodSync, closeSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync,
} from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { freePort } from "../tests/e2e/harness.mjs";

const repo = join(dirname(fileURLToPath(import.meta.url)), "../..");
export const resources = join(repo, "desktop/resources");

export const exited = (child) =>
  new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.on("exit", r)));

const answers = (port) => new Promise((resolve) => {
  const socket = connect(port, "127.0.0.1");
  socket.once("connect", () => { socket.destroy(); resolve(true); });
  socket.once("error", () => resolve(false));
});

export const since = (started) => Number(process.hrtime.bigint() - started) / 1e6;

export const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const round = (n) => +n.toFixed(1);
export const stats = (values) => ({
  median: round(median(values)), min: round(Math.min(...values)), max: round(Math.max(...values)),
});

/** `count` tickets spread over the board's columns, mostly done and backlog as on a board in use. */
export function boardOf(count) {
  const statuses = [...Array(9).fill("done"), ...Array(7).fill("backlog"), "in_review", "in_review", "blocked", "cancelled"];
  const tickets = [];
  for (let id = 1; id <= count; id++) {
    tickets.push({
      id,
      title: `Ticket ${id}: ${["add", "fix", "tidy", "speed up"][id % 4]} the ${["search box", "login form", "build", "ticket list"][id % 4]}`,
      status: statuses[id % statuses.length],
      type: ["feature", "bug", "chore"][id % 3],
      priority: (id % 3) + 1,
      repo_path: `/tmp/repos/project-${id % 7}`,
      depends_on: id % 10 === 0 ? [id - 1] : [],
    });
  }
  return { settings: { working_dir: "/tmp" }, onboarding: { completed_at: "2025-05-01T09:00:00Z" }, tickets };
}

/**
 * A fresh home for the shell under test, with a login shell whose PATH finds
 * the project's Python, and free ports for the service. `dispose` removes it.
 */
export async function benchHome() {
  if (!readdirSync(join(resources, "wheel"), { withFileTypes: true }).some((e) => e.name.endsWith(".whl")))
    throw new Error(`no service wheel in ${resources}/wheel — run \`make resources\` first`);
  const python = execFileSync(join(repo, "scripts/find-python"), { encoding: "utf8" }).trim();
  const home = mkdtempSync(join(tmpdir(), "corvela-bench-"));
  const dataDir = join(home, ".local/share/corvela");
  const logDir = join(home, ".local/state/corvela/logs");
  const shell = join(home, "login-shell");
  writeFileSync(shell, `#!/bin/sh\nPATH='${dirname(python)}:/usr/bin:/bin'\nexport PATH\nexec /bin/sh -c "$2"\n`);
  chmodSync(shell, 0o755);
  const ports = { api: await freePort(), mcp: await freePort() };
  const serviceSettings = {
    CORVELA_API_PORT: String(ports.api),
    CORVELA_MCP_PORT: String(ports.mcp),
    PIP_NO_INDEX: "1",
    PIP_DISABLE_PIP_VERSION_CHECK: "1",
  };
  const base = {
    HOME: home,
    LANG: "C.UTF-8",
    PATH: "/usr/bin:/bin",
    DISPLAY: process.env.DISPLAY ?? "",
    DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS ?? "",
    ...(process.env.XAUTHORITY ? { XAUTHORITY: process.env.XAUTHORITY } : {}),
  };
  const logFile = join(logDir, "desktop.log");
  const logLength = () => { try { return statSync(logFile).size; } catch { return 0; } };
  const serviceEnv = () => ({
    ...base,
    ...serviceSettings,
    CORVELA_PACKAGED: "1",
    CORVELA_DATA_DIR: dataDir,
    CORVELA_DIST_DIR: join(resources, "dist"),
    CORVELA_PROCESS_LOG_DIR: logDir,
    CORVELA_FRPC: join(resources, "frpc"),
    CORVELA_AUTH_TOKEN: readFileSync(join(dataDir, "local-token"), "utf8").trim(),
  });

  return {
    home,
    base,

    /**
     * Starts the shell; resolves once it printed that the board painted, with
     * the milliseconds from spawning it to each of its status lines (`steps`),
     * to its "corvela is up" line, to each step of the board's load (`board`)
     * and to that paint, and the running child.
     * `stop` quits it as a user would.
     */
    async launchShell(program) {
      const from = logLength();
      // When each of the shell's status lines first reached the log.
      const steps = {};
      const started = process.hrtime.bigint();
      const watch = setInterval(() => {
        if (logLength() <= from) return;
        // Sliced as bytes: the log holds text that is not ASCII.
        for (const line of readFileSync(logFile).subarray(from).toString("utf8").split("\n")) {
          if (line.startsWith("desktop: ") && !(line in steps)) steps[line] = since(started);
        }
      }, 5);
      // The same moment on the wall clock, which the board's own timings use.
      const startedEpoch = performance.timeOrigin + performance.now();
      const child = spawn(program, [], { stdio: ["ignore", "pipe", "ignore"], env: { ...base, SHELL: shell, ...serviceSettings } });
      // Only the launch has a time limit: a caller may keep the shell running
      // far longer (the memory benchmark idles it for minutes).
      const timer = setTimeout(() => child.kill("SIGKILL"), 240000);
      let output = "";
      let painted = null;
      const board = {};
      try {
        await new Promise((resolve, reject) => {
          child.stdout.setEncoding("utf8").on("data", (chunk) => {
            output += chunk;
            const line = /bench: board painted ?(.*)\n/.exec(output);
            if (painted === null && line) {
              painted = since(started);
              // The board's own steps, as milliseconds since the process started.
              if (line[1]) {
                for (const [step, epoch] of Object.entries(JSON.parse(JSON.parse(line[1]))))
                  if (epoch !== null) board[step] = epoch - startedEpoch;
              }
              resolve();
            } else if (output.includes("bench: failed: ")) {
              reject(new Error(output.trim()));
            }
          });
          child.on("exit", () => reject(new Error(`the shell ended before the board painted: ${output.trim()}`)));
        });
      } catch (error) {
        child.kill("SIGKILL");
        throw error;
      } finally {
        clearInterval(watch);
        clearTimeout(timer);
      }
      const stop = async () => {
        const quitTimer = setTimeout(() => child.kill("SIGKILL"), 60000);
        child.kill("SIGTERM");
        await exited(child);
        clearTimeout(quitTimer);
      };
      const up = Object.entries(steps).find(([line]) => line.startsWith("desktop: corvela is up on "))?.[1] ?? null;
      return { up, painted, steps, board, child, stop };
    },

    /** One launch of the shell to its board's paint, then quit. */
    async shellOnce(program) {
      const { up, painted, steps, board, stop } = await this.launchShell(program);
      await stop();
      return { up, painted, steps, board };
    },

    /**
     * Starts the service alone, as the shell starts it; resolves once its API
     * port accepts a connection, with the milliseconds from spawning the
     * launcher, and the launcher. `stop` ends its process group.
     */
    async launchService() {
      const log = openSync(logFile, "a");
      const started = process.hrtime.bigint();
      const launcher = spawn(join(dataDir, "runtime/bin/python3"), ["-m", "corvela.services.launch"], {
        cwd: dataDir,
        detached: true,
        stdio: ["ignore", log, log],
        env: serviceEnv(),
      });
      closeSync(log);
      const deadline = Date.now() + 90000;
      while (!(await answers(ports.api))) {
        if (launcher.exitCode !== null || Date.now() > deadline) throw new Error("the service did not open its port");
        await new Promise((r) => setTimeout(r, 5));
      }
      const open = since(started);
      const stop = async () => {
        process.kill(-launcher.pid, "SIGTERM");
        await exited(launcher);
      };
      return { open, launcher, stop };
    },

    async serviceOnce() {
      const { open, stop } = await this.launchService();
      await stop();
      return open;
    },

    /**
     * Writes a fixture into the service's store, with the project's own Python
     * and service sources, so it can come before the first launch builds the
     * runtime. The service must not be running.
     */
    seed(fixture) {
      const file = join(home, "fixture.json");
      writeFileSync(file, JSON.stringify(fixture));
      mkdirSync(dataDir, { recursive: true });
      execFileSync(python, ["-m", "corvela.devtools.seed", dataDir, file], {
        cwd: dataDir,
        env: { ...base, PYTHONPATH: join(repo, "service/src"), CORVELA_DATA_DIR: dataDir, CORVELA_PROCESS_LOG_DIR: logDir },
        stdio: ["ignore", "ignore", "inherit"],
      });
    },

    dispose() {
      rmSync(home, { recursive: true, force: true });
    },
  };
}

function children(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").split(" ").filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

/** `pid` and all its descendants. */
export function processTree(pid) {
  const all = [];
  const visit = (p) => { all.push(p); children(p).forEach(visit); };
  visit(pid);
  return all;
}

/**
 * Resident memory of these processes in kB, summed: `rss` counts a page shared
 * by several of them once per process, `pss` splits it among them, so the
 * PSS sum is what the group really occupies.
 */
export function memoryOf(pids) {
  let rss = 0;
  let pss = 0;
  for (const pid of pids) {
    let text;
    try { text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"); } catch { continue; }
    rss += Number(/^Rss:\s+(\d+)/m.exec(text)?.[1] ?? 0);
    pss += Number(/^Pss:\s+(\d+)/m.exec(text)?.[1] ?? 0);
  }
  return { rss, pss, processes: pids.length };
}

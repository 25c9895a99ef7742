// Warm start, side by side in one run: the shell from process start to the
// board's first paint (the runtime already current, the service started by the
// shell as usual), against the service alone from launching its launcher to an
// open API port. Alternates the two RUNS times each after one launch that
// builds the runtime; prints both medians and their ratio, and when the shell
// had the service up (its "corvela is up" line). Goal: the shell adds no more
// than 50% on top of the service's own start (ratio <= 1.5).
// Needs a display and a session bus, and the wheel in desktop/resources/wheel.
//   node warm_start.mjs path/to/corvela-bench [RUNS]
import { execFileSync, spawn } from "node:child_process";
import {
  chmodSync, closeSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync,
} from "node:fs";
import { connect, createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const [program, runsText = "7"] = process.argv.slice(2);
const runs = Number(runsText);
const repo = join(dirname(fileURLToPath(import.meta.url)), "../..");
const resources = join(repo, "desktop/resources");
if (!readdirSync(join(resources, "wheel"), { withFileTypes: true }).some((e) => e.name.endsWith(".whl")))
  throw new Error(`no service wheel in ${resources}/wheel — run \`make resources\` first`);
const python = execFileSync(join(repo, "scripts/find-python"), { encoding: "utf8" }).trim();

const home = mkdtempSync(join(tmpdir(), "corvela-bench-"));
const dataDir = join(home, "Library/Application Support/corvela");
const logDir = join(home, "Library/Logs/corvela");
const shell = join(home, "login-shell");
writeFileSync(shell, `#!/bin/sh\nPATH='${dirname(python)}:/usr/bin:/bin'\nexport PATH\nexec /bin/sh -c "$2"\n`);
chmodSync(shell, 0o755);

async function freePort() {
  const server = createServer();
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}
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

const exited = (child) => new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.on("exit", r)));

const logFile = join(logDir, "desktop.log");
const logLength = () => { try { return statSync(logFile).size; } catch { return 0; } };

// One launch of the shell: milliseconds from spawning it to its "corvela is up"
// line (the service answers) and to the board's first paint. The shell is then
// quit as a user would, which stops the service.
async function shellOnce() {
  const from = logLength();
  let up = null;
  const started = process.hrtime.bigint();
  const since = () => Number(process.hrtime.bigint() - started) / 1e6;
  const watch = setInterval(() => {
    if (up === null && logLength() > from && readFileSync(logFile, "utf8").slice(from).includes("desktop: corvela is up on ")) up = since();
  }, 5);
  const child = spawn(program, [], { stdio: ["ignore", "pipe", "ignore"], env: { ...base, SHELL: shell, ...serviceSettings } });
  const timer = setTimeout(() => child.kill("SIGKILL"), 240000);
  let output = "";
  let painted = null;
  await new Promise((resolve, reject) => {
    child.stdout.setEncoding("utf8").on("data", (chunk) => {
      output += chunk;
      if (painted === null && output.includes("bench: board painted")) {
        painted = since();
        resolve();
      } else if (output.includes("bench: failed: ")) {
        reject(new Error(output.trim()));
      }
    });
    child.on("exit", () => reject(new Error(`the shell ended before the board painted: ${output.trim()}`)));
  });
  clearInterval(watch);
  child.kill("SIGTERM");
  await exited(child);
  clearTimeout(timer);
  return { up, painted };
}

const answers = (port) => new Promise((resolve) => {
  const socket = connect(port, "127.0.0.1");
  socket.once("connect", () => { socket.destroy(); resolve(true); });
  socket.once("error", () => resolve(false));
});

// One launch of the service alone, as the shell starts it: milliseconds from
// spawning the launcher to the API port accepting a connection.
async function serviceOnce() {
  const token = readFileSync(join(dataDir, "local-token"), "utf8").trim();
  const log = openSync(logFile, "a");
  const started = process.hrtime.bigint();
  const launcher = spawn(join(dataDir, "runtime/bin/python3"), ["-m", "corvela.services.launch"], {
    cwd: dataDir,
    detached: true,
    stdio: ["ignore", log, log],
    env: {
      ...base,
      ...serviceSettings,
      CORVELA_PACKAGED: "1",
      CORVELA_DATA_DIR: dataDir,
      CORVELA_DIST_DIR: join(resources, "dist"),
      CORVELA_PROCESS_LOG_DIR: logDir,
      CORVELA_FRPC: join(resources, "frpc"),
      CORVELA_AUTH_TOKEN: token,
    },
  });
  closeSync(log);
  const deadline = Date.now() + 90000;
  while (!(await answers(ports.api))) {
    if (launcher.exitCode !== null || Date.now() > deadline) throw new Error("the service did not open its port");
    await new Promise((r) => setTimeout(r, 5));
  }
  const open = Number(process.hrtime.bigint() - started) / 1e6;
  process.kill(-launcher.pid, "SIGTERM");
  await exited(launcher);
  return open;
}

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const round = (n) => +n.toFixed(1);

const stats = (values) => ({
  median: round(median(values)), min: round(Math.min(...values)), max: round(Math.max(...values)),
});

try {
  await shellOnce(); // builds the runtime: the runs below are warm
  const shellRuns = [];
  const serviceRuns = [];
  for (let i = 0; i < runs; i++) {
    if (i % 2) {
      serviceRuns.push(await serviceOnce());
      shellRuns.push(await shellOnce());
    } else {
      shellRuns.push(await shellOnce());
      serviceRuns.push(await serviceOnce());
    }
  }
  const paint = stats(shellRuns.map((r) => r.painted));
  const up = stats(shellRuns.map((r) => r.up));
  const own = stats(serviceRuns);
  const ratio = paint.median / own.median;
  console.log(JSON.stringify({
    benchmark: "warm_start_ms",
    runs,
    shell_start_to_board_paint: paint,
    shell_start_to_service_up: up,
    service_launch_to_open_port: own,
    ratio: +ratio.toFixed(2),
  }));
  console.log(`warm start: shell to board paint ${paint.median} ms (service up after ${up.median} ms), ` +
              `service alone to open port ${own.median} ms, ratio ${ratio.toFixed(2)} — goal (<= 1.5) ${ratio <= 1.5 ? "met" : "NOT met"}`);
} finally {
  rmSync(home, { recursive: true, force: true });
}

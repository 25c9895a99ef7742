// Shared pieces of the end-to-end tests: a temporary home, the X screen, the
// shell's process and a loopback server that pages report to.
import { spawn, execFile } from "node:child_process";
import { createServer } from "node:http";
import {
  chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, existsSync, writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
export const systemPython = "/usr/bin/python3";

export function tempHome() {
  const home = mkdtempSync(join(tmpdir(), "corvela-e2e-"));
  return { home, log: join(home, ".local/state/corvela/logs/desktop.log"), remove: () => rmSync(home, { recursive: true, force: true }) };
}

export function readLog(path) {
  return existsSync(path) ? readFileSync(path, "utf8") : "";
}

// Polls `check` until it returns something truthy.
export async function until(what, check, { timeout = 60000, every = 100 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, every));
  }
}

// The environment of the app in a test: `env` on top of the display, the
// session bus and a PATH, and nothing else of the test's own.
export function appEnv(env) {
  return {
    HOME: env.HOME,
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    LANG: "C.UTF-8",
    ...(process.env.DISPLAY ? { DISPLAY: process.env.DISPLAY } : {}),
    ...(process.env.XAUTHORITY ? { XAUTHORITY: process.env.XAUTHORITY } : {}),
    ...(process.env.DBUS_SESSION_BUS_ADDRESS ? { DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS } : {}),
    ...env,
  };
}

// A child with its standard input from /dev/null and only the environment given.
export function start(program, env) {
  const child = spawn(program, [], { stdio: ["ignore", "pipe", "pipe"], env: appEnv(env) });
  const lines = [];
  let stderr = "";
  let pending = "";
  child.stdout.setEncoding("utf8").on("data", (chunk) => {
    pending += chunk;
    const parts = pending.split("\n");
    pending = parts.pop();
    lines.push(...parts);
  });
  child.stderr.setEncoding("utf8").on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return { child, lines, stderr: () => stderr, exited, stop: (signal = "SIGTERM") => child.kill(signal) };
}

export async function screenshot(path) {
  await run("import", ["-window", "root", path], { stdio: ["ignore", "pipe", "pipe"] });
  return path;
}

// The colour of one pixel of a PNG, as "#rrggbb".
export async function pixel(path, x, y) {
  const { stdout } = await run("convert", [path, "-crop", `1x1+${x}+${y}`, "-depth", "8", "txt:-"]);
  const match = stdout.match(/#([0-9A-Fa-f]{6})/);
  return match ? `#${match[1].toLowerCase()}` : "";
}

async function size(path) {
  const { stdout } = await run("convert", [path, "-format", "%w %h", "info:"]);
  const [width, height] = stdout.trim().split(" ").map(Number);
  return { width, height };
}

// Waits until the centre of the screen shows the splash page's background.
export async function splashOnScreen(dir) {
  const shot = join(dir, "splash.png");
  await until("the splash window on screen", async () => {
    await screenshot(shot);
    const { width, height } = await size(shot);
    return (await pixel(shot, width / 2, height / 2)) === "#14161a";
  }, { every: 250 });
  return shot;
}

// Reports from pages: POST /{kind} with a JSON body. GET /go and GET /next are
// held until the test releases them; GET /foreign is a page of another origin.
export async function reportServer() {
  const reports = [];
  const holds = {};
  for (const name of ["go", "next"]) {
    let release;
    holds[name] = { promise: new Promise((r) => (release = r)), release };
  }
  const server = createServer((req, res) => {
    res.setHeader("Access-Control-Allow-Origin", "*");
    const name = req.url.slice(1);
    if (req.method === "GET" && holds[name]) {
      holds[name].promise.then(() => res.end(name));
      return;
    }
    if (req.method === "GET" && name === "foreign") {
      res.setHeader("Content-Type", "text/html; charset=utf-8");
      res.end(foreignPage);
      return;
    }
    let body = "";
    req.setEncoding("utf8").on("data", (c) => (body += c)).on("end", () => {
      reports.push({ kind: name, data: body ? JSON.parse(body) : null });
      res.end("ok");
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const latest = (kind, predicate = () => true) => reports.filter((r) => r.kind === kind && predicate(r.data)).at(-1)?.data;
  return {
    port: server.address().port,
    reports,
    release: (name) => holds[name].release(),
    latest,
    wait: (kind, predicate, timeout) => until(`a "${kind}" report`, () => latest(kind, predicate), { timeout }),
    close: () => { server.closeAllConnections(); server.close(); },
  };
}

// What a page of another origin gets when the board window ends up there.
const foreignPage = `<!doctype html><meta charset="utf-8"><title>elsewhere</title><script>
(async () => {
  let microphone;
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    stream.getTracks().forEach((t) => t.stop());
    microphone = "granted";
  } catch (e) {
    microphone = e.name;
  }
  await fetch("/foreign", { method: "POST", body: JSON.stringify({
    origin: location.origin,
    apiBase: window.__CORVELA_API_BASE__ ?? null,
    token: localStorage.getItem("corvela.token"),
    microphone,
  }) });
})();
</script>`;

// The shell's own lines of the desktop log ("desktop: " stripped), from byte `from` on.
export function desktopLines(path, from = 0) {
  return readLog(path).slice(from).split("\n").filter((l) => l.startsWith("desktop: ")).map((l) => l.slice(9));
}

// A free TCP port on 127.0.0.1.
export async function freePort() {
  const server = createServer();
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

// The process groups and states of all processes, from /proc/PID/stat.
function processes() {
  const found = [];
  for (const pid of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const [state, parent, group] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      found.push({ pid: Number(pid), state, parent: Number(parent), group: Number(group) });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

// Whether any live (not zombie) process belongs to process group `group`.
export function groupAlive(group) {
  return processes().some((p) => p.group === group && p.state !== "Z");
}

// The service launcher that runs in `dataDir` ({ pid, parent, group }), or null.
export function launcher(dataDir) {
  for (const p of processes()) {
    try {
      const argv = readFileSync(`/proc/${p.pid}/cmdline`, "utf8").split("\0");
      if (argv.includes("corvela.services.launch") && readlinkSync(`/proc/${p.pid}/cwd`) === dataDir) return p;
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

// The process group of the service launcher that runs in `dataDir`, or 0.
export function launcherGroup(dataDir) {
  return launcher(dataDir)?.group ?? 0;
}

// The live processes that the shell started for the service of `dataDir`
// (whatever their group), as pids.
export function serviceProcesses(dataDir) {
  const mark = `CORVELA_DATA_DIR=${dataDir}`;
  return processes().filter((p) => {
    if (p.state === "Z") return false;
    try {
      return readFileSync(`/proc/${p.pid}/environ`, "utf8").split("\0").includes(mark);
    } catch {
      return false;
    }
  }).map((p) => p.pid);
}

// What the app's page shows, through the accessibility tree.
export async function pageText() {
  const { stdout } = await run(systemPython, [join(here, "page_text.py")], { timeout: 20000 });
  return JSON.parse(stdout).join("\n");
}

// Waits until the page shows every one of `texts`.
export function shows(what, texts, timeout = 60000) {
  let last = "";
  return until(what, async () => {
    last = await pageText().catch((e) => String(e));
    return texts.every((t) => last.includes(t));
  }, { timeout, every: 500 }).catch((error) => {
    throw new Error(`${error.message}; the page shows:\n${last}`);
  });
}

// Where the app keeps its data, for a home without XDG_DATA_HOME.
export const dataDir = (home) => join(home, ".local/share/corvela");
// A login shell whose PATH starts with the directory of `python`, a Python 3.12+.
export function loginShell(dir, python) {
  const shell = join(dir, "login-shell");
  writeFileSync(shell, `#!/bin/sh\nPATH='${dirname(python)}:/usr/bin:/bin'\nexport PATH\nexec /bin/sh -c "$2"\n`);
  chmodSync(shell, 0o755);
  return shell;
}

// Writes a fixture into the service's store of `home` with the given
// interpreter and module path (see the service's seed tool).
export async function seed(home, fixture, interpreter, pythonPath = "", data = dataDir(home)) {
  const file = join(home, "fixture.json");
  writeFileSync(file, JSON.stringify(fixture));
  mkdirSync(data, { recursive: true });
  await run(interpreter, ["-m", "corvela.devtools.seed", data, file], {
    env: { PATH: "/usr/bin:/bin", LANG: "C.UTF-8", ...(pythonPath ? { PYTHONPATH: pythonPath } : {}) },
  });
}

// The user's default program for web and mail addresses, as the desktop knows
// it through XDG_DATA_HOME and XDG_CONFIG_HOME under `dir`: a script that only
// writes down each address it is given. `env` for the app; `opened()` lists
// the addresses, in order.
export function standInOpener(dir) {
  const data = join(dir, "opener-data");
  const config = join(dir, "opener-config");
  const record = join(dir, "opened.txt");
  const script = join(dir, "stand-in-opener");
  mkdirSync(join(data, "applications"), { recursive: true });
  mkdirSync(config, { recursive: true });
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  const schemes = ["http", "https", "mailto"].map((s) => `x-scheme-handler/${s}`);
  writeFileSync(join(data, "applications", "stand-in-opener.desktop"), [
    "[Desktop Entry]", "Type=Application", "Name=stand-in opener", `Exec=${script} %u`, "NoDisplay=true",
    `MimeType=${schemes.join(";")};`, "",
  ].join("\n"));
  writeFileSync(join(config, "mimeapps.list"),
    ["[Default Applications]", ...schemes.map((s) => `${s}=stand-in-opener.desktop`), ""].join("\n"));
  return {
    env: { XDG_DATA_HOME: data, XDG_CONFIG_HOME: config },
    // The app keeps its own data under that XDG_DATA_HOME too.
    dataDir: join(data, "corvela"),
    opened: () => readLog(record).split("\n").filter(Boolean),
  };
}

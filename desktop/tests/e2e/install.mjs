// `make install` and `make uninstall` (scripts/install, scripts/uninstall) into
// temporary prefixes: what they leave behind, the desktop entry as the desktop
// validates and launches it, and the installed app under Xvfb starting the
// real service from its own resources and showing the board.
//   node install.mjs path/to/corvela path/to/window-icons OUT_DIR
//
// Needs what service.mjs needs (the resources from `make resources`, a Python
// 3.12+, a private session bus), and desktop-file-validate and gio.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { execFile, spawn } from "node:child_process";
import { promisify } from "node:util";
import {
  chmodSync, closeSync, existsSync, lstatSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync,
  readlinkSync, rmSync, writeFileSync,
} from "node:fs";
import { once } from "node:events";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import {
  appEnv, tempHome, readLog, until, screenshot, desktopLines, freePort, launcher, launcherGroup, groupAlive, shows,
  dataDir, loginShell, seed,
} from "./harness.mjs";

const [program, windowIcons, out] = process.argv.slice(2);
mkdirSync(out, { recursive: true });
const run = promisify(execFile);
const repo = join(dirname(fileURLToPath(import.meta.url)), "../../..");
const appId = "com.corvela.desktop";
const entryOf = (prefix) => join(prefix, "share/applications", `${appId}.desktop`);

const install = (prefix) => run(join(repo, "scripts/install"), [prefix, program], { env: { PATH: process.env.PATH, HOME: "/nonexistent" } });
const uninstall = (prefix) => run(join(repo, "scripts/uninstall"), [prefix], { env: { PATH: process.env.PATH, HOME: "/nonexistent" } });

// Every path under `dir` with its mode and, for a file, a digest of its bytes;
// null when `dir` does not exist.
function snapshot(dir) {
  if (!existsSync(dir)) return null;
  const found = {};
  const walk = (rel) => {
    for (const name of readdirSync(join(dir, rel)).sort()) {
      const path = rel ? `${rel}/${name}` : name;
      const stat = lstatSync(join(dir, path));
      if (stat.isDirectory()) {
        found[`${path}/`] = stat.mode;
        walk(path);
      } else {
        found[path] = `${stat.mode} ${createHash("sha256").update(readFileSync(join(dir, path))).digest("hex")}`;
      }
    }
  };
  walk("");
  return found;
}

// A prefix already holding files of other programs, in the folders the install uses.
function usedPrefix(prefix) {
  for (const [path, body, mode] of [
    ["bin/other-tool", "#!/bin/sh\n", 0o755],
    ["share/applications/other.desktop", "[Desktop Entry]\nType=Application\nName=other\nExec=other-tool\n", 0o644],
    ["share/icons/hicolor/scalable/apps/other.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n", 0o644],
  ]) {
    mkdirSync(dirname(join(prefix, path)), { recursive: true });
    writeFileSync(join(prefix, path), body);
    chmodSync(join(prefix, path), mode);
  }
  return prefix;
}

test("install twice and uninstall: files where the shell and the desktop look, a valid entry, the prefix as it was",
  { timeout: 120000 }, async () => {
    const dir = mkdtempSync(join(tmpdir(), "corvela-install-"));
    try {
      // Quotes, a dollar, a back quote and blanks in the path test the
      // escaping of the entry's Exec line. (A percent sign is escaped too, but
      // GLib looks for the program before it undoes that escape, so no
      // launcher it drives could start such an entry.)
      for (const prefix of [join(dir, "fresh"), usedPrefix(join(dir, "used \"$HOME\" `x`"))]) {
        const before = snapshot(prefix);
        await install(prefix);
        // A second install replaces the first.
        await install(prefix);
        const bin = join(prefix, "bin/corvela");
        assert.ok(lstatSync(bin).mode & 0o111, "the executable is executable");
        assert.deepEqual(readFileSync(bin), readFileSync(program));
        assert.deepEqual(readFileSync(join(prefix, "lib/corvela/corvela-webviews.so")),
                         readFileSync(join(dirname(program), "corvela-webviews.so")));
        const share = join(prefix, "lib/corvela");
        assert.deepEqual(readdirSync(join(share, "wheel")), readdirSync(join(repo, "desktop/resources/wheel")));
        assert.ok(existsSync(join(share, "dist/index.html")));
        assert.ok(lstatSync(join(share, "frpc")).mode & 0o111, "frpc is executable");
        assert.ok(existsSync(join(prefix, `share/icons/hicolor/scalable/apps/${appId}.svg`)));
        assert.ok(existsSync(join(prefix, `share/icons/hicolor/512x512/apps/${appId}.png`)));

        const entry = entryOf(prefix);
        const { stdout, stderr } = await run("desktop-file-validate", [entry]);
        assert.equal(stdout + stderr, "", "desktop-file-validate has nothing to say");
        // What the desktop runs for the entry: the installed executable, one argument.
        const { stdout: exec } = await run("/usr/bin/python3", ["-c", `
import sys, gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
print(GLib.shell_parse_argv(info.get_commandline())[1][0], end="")`, entry]);
        assert.equal(exec, bin);

        await uninstall(prefix);
        assert.deepEqual(snapshot(prefix), before);
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

test("install refuses a prefix where another corvela is in the way, and changes nothing", { timeout: 60000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), "corvela-install-"));
  try {
    for (const path of ["bin/corvela", "lib/corvela/wheel", `share/applications/${appId}.desktop`]) {
      const prefix = usedPrefix(join(dir, path.replaceAll("/", "-")));
      mkdirSync(dirname(join(prefix, path)), { recursive: true });
      writeFileSync(join(prefix, path), "someone else's\n");
      const before = snapshot(prefix);
      await assert.rejects(install(prefix), (error) => {
        assert.match(error.stderr, new RegExp(`${path.replaceAll(".", "\\.")} is in the way`));
        return true;
      });
      assert.deepEqual(snapshot(prefix), before);
      // Nothing of ours is there, so nothing is removed.
      await uninstall(prefix);
      assert.deepEqual(snapshot(prefix), before);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// The live process running `exe`, or 0.
function runningAs(exe) {
  for (const pid of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      if (stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z")) continue;
      if (readlinkSync(`/proc/${pid}/exe`) === exe) return Number(pid);
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return 0;
}

// Starts the desktop entry `entry` with `gio launch` and waits for gio alone:
// the app it starts inherits gio's standard output and error, so these go to
// the file `output` rather than to pipes, whose end would come only with the app's.
async function gioLaunch(entry, output, { cwd, env }) {
  const fd = openSync(output, "w");
  try {
    const gio = spawn("gio", ["launch", entry], { cwd, env, stdio: ["ignore", fd, fd] });
    const [code, signal] = await once(gio, "exit");
    assert.ok(code === 0, `gio launch ended with ${signal ?? code}:\n${readLog(output)}`);
  } finally {
    closeSync(fd);
  }
}

const environ = (pid) => Object.fromEntries(
  readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").filter(Boolean).map((l) => [l.slice(0, l.indexOf("=")), l.slice(l.indexOf("=") + 1)]));

test("the desktop launches the installed app from elsewhere: the service runs from the prefix and the board shows",
  { timeout: 300000 }, async () => {
    const python = (await run(join(repo, "scripts/find-python")).catch(() => ({ stdout: "" }))).stdout.trim();
    assert.ok(python, "no Python 3.12 or newer on this machine (scripts/find-python)");
    const home = tempHome();
    const prefix = join(home.home, "installed prefix");
    const elsewhere = join(home.home, "elsewhere");
    mkdirSync(elsewhere);
    const bin = join(prefix, "bin/corvela");
    const appOutput = join(out, "installed-app.log");
    const ports = { api: await freePort(), mcp: await freePort() };
    let pid = 0;
    try {
      await install(prefix);
      const before = snapshot(prefix);
      const wheels = readdirSync(join(prefix, "lib/corvela/wheel"));
      await seed(home.home, {
        onboarding: { completed_at: "2025-05-01T09:00:00Z" },
        tickets: [{ title: "Water the installed plants", status: "backlog" }],
      }, python, join(prefix, "lib/corvela/wheel", wheels[0]));

      // Through the entry, as the desktop's launcher starts it, in a folder
      // that has nothing of the app.
      await gioLaunch(entryOf(prefix), appOutput, {
        cwd: elsewhere,
        env: appEnv({
          HOME: home.home,
          SHELL: loginShell(home.home, python),
          PATH: "/usr/bin:/bin",
          // The prefix's share/ as one of the system's, as a desktop would
          // see a ~/.local install; the app's data stays in the home.
          XDG_DATA_DIRS: `${join(prefix, "share")}:/usr/local/share:/usr/share`,
          CORVELA_API_PORT: String(ports.api),
          CORVELA_MCP_PORT: String(ports.mcp),
          PIP_NO_INDEX: "1",
          PIP_DISABLE_PIP_VERSION_CHECK: "1",
        }),
      });
      pid = await until("the installed app to run", () => runningAs(bin), { timeout: 20000 });
      assert.equal(readlinkSync(`/proc/${pid}/cwd`), elsewhere);

      // The first launch builds the Python environment: minutes on a busy machine.
      await until("the service to be up", () => {
        const lines = desktopLines(home.log);
        if (lines.some((l) => l.startsWith("failed: "))) throw new Error(`start-up failed:\n${readLog(home.log)}`);
        return lines.includes(`corvela is up on http://127.0.0.1:${ports.api}`);
      }, { timeout: 180000, every: 200 }).catch((error) => {
        throw new Error(`${error.message}; the desktop log:\n${readLog(home.log)}\nthe app's output:\n${readLog(appOutput)}`);
      });
      // The app runs the installed web views module, and the service got the
      // installed resources, not the build tree's.
      const mapped = readFileSync(`/proc/${pid}/maps`, "utf8");
      assert.ok(mapped.includes(join(prefix, "lib/corvela/corvela-webviews.so")), "the installed web views module");
      assert.ok(!mapped.includes(join(repo, "desktop/build")), "nothing of the build tree");
      const service = environ(launcher(dataDir(home.home)).pid);
      assert.equal(service.CORVELA_DIST_DIR, join(prefix, "lib/corvela/dist"));
      assert.equal(service.CORVELA_FRPC, join(prefix, "lib/corvela/frpc"));
      await shows("the board with its ticket", ["Water the installed plants"]);
      await screenshot(join(out, "installed.png"));
      // The board window carries the app's icon, and the class that ties it
      // to the entry (its StartupWMClass and name).
      const { stdout: windows } = await run(windowIcons, [String(pid)]);
      assert.equal(windows, `${appId} ${appId[0].toUpperCase()}${appId.slice(1)} 16x16,32x32,48x48,64x64,128x128,256x256\n`);
      assert.match(readFileSync(entryOf(prefix), "utf8"), new RegExp(`^StartupWMClass=${appId.replaceAll(".", "\\.")}$`, "m"));

      const group = launcherGroup(dataDir(home.home));
      process.kill(pid, "SIGTERM");
      await until("the app to end", () => runningAs(bin) === 0, { timeout: 60000 });
      assert.equal(desktopLines(home.log).at(-1), "stopped the launcher and everything under it");
      await until("the launcher's group to be gone", () => !groupAlive(group), { timeout: 10000 });

      // Running the app wrote nothing into the prefix.
      assert.deepEqual(snapshot(prefix), before);
      await uninstall(prefix);
      assert.equal(snapshot(prefix), null, "the prefix did not exist before the install");
    } finally {
      pid = runningAs(bin);
      if (pid) process.kill(pid, "SIGKILL");
      const left = launcherGroup(dataDir(home.home));
      if (left) process.kill(-left, "SIGKILL");
      home.remove();
    }
  });

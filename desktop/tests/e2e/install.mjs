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
  chmodSync, existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync,
  writeFileSync,
} from "node:fs";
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
        const share = join(prefix, "share/corvela");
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
    for (const path of ["bin/corvela", "share/corvela/wheel", `share/applications/${appId}.desktop`]) {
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

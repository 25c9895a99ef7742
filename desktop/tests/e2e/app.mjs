// The shipped executable under Xvfb: the splash window appears, the bootstrap's
// status reaches the log, and a signal quits through the run events.
//   node app.mjs path/to/corvela OUT_DIR
import { test } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { tempHome, readLog, until, start, splashOnScreen } from "./harness.mjs";

const [program, out] = process.argv.slice(2);
mkdirSync(out, { recursive: true });

test("the app shows its splash, logs the bootstrap and quits on SIGTERM", { timeout: 120000 }, async () => {
  const home = tempHome();
  // A login shell whose PATH holds no Python: the bootstrap stops at the
  // runtime at once instead of building an environment.
  const shell = join(home.home, "login-shell");
  writeFileSync(shell, "#!/bin/sh\nprintf '__corvela_path_begin__/nonexistent__corvela_path_end__'\n");
  chmodSync(shell, 0o755);
  const app = start(program, { HOME: home.home, SHELL: shell });
  try {
    await splashOnScreen(out);
    const first = await until("the bootstrap's first status line", () => readLog(home.log).split("\n")[0]);
    assert.match(first, /^desktop: ./);
    app.stop("SIGTERM");
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    assert.ok(readLog(home.log).startsWith(`${first}\n`));
  } catch (error) {
    console.error(app.stderr());
    throw error;
  } finally {
    app.stop("SIGKILL");
    home.remove();
  }
});

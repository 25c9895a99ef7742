// The shell with a fake bootstrap under Xvfb: splash, a status line, the board
// hand-off, the splash closing, media keys over D-Bus, leaving the app's origin,
// and quit.
//   node handoff.mjs path/to/corvela-e2e OUT_DIR
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import {
  tempHome, readLog, until, start, screenshot, splashOnScreen, reportServer, standInOpener,
} from "./harness.mjs";

const [program, out] = process.argv.slice(2);
mkdirSync(out, { recursive: true });
const run = promisify(execFile);

const media = (method) =>
  run("gdbus", [
    "call", "--session", "--dest", "org.mpris.MediaPlayer2.corvela", "--object-path", "/org/mpris/MediaPlayer2",
    "--method", `org.mpris.MediaPlayer2.Player.${method}`,
  ], { timeout: 10000 });

test("splash, status, board hand-off, media keys and quit", { timeout: 180000 }, async () => {
  const home = tempHome();
  const server = await reportServer();
  const opener = standInOpener(home.home);
  const app = start(program, { HOME: home.home, CORVELA_E2E_PORT: String(server.port), ...opener.env });
  try {
    // Said as the app starts, most likely before the splash listens: the
    // splash shows it all the same, once, from the trail it asks for.
    const early = "e2e: said before the splash listened";
    const ready = await server.wait("splash-ready");
    assert.deepEqual({ ...ready, status: undefined, trail: undefined }, {
      status: undefined, trail: undefined, failure: "", isDesktopShell: true, secure: true, origin: "corvela://app",
    });
    await splashOnScreen(out);
    server.release("go");

    const status = "e2e: the service is faked for this run";
    const seen = await server.wait("splash", (s) => s.status === status && s.trail.length > 1);
    assert.deepEqual(seen.trail, [early, "starting…"]);
    assert.equal(readLog(home.log), `desktop: ${early}\ndesktop: ${status}\n`);

    // The board's page loaded while the service started, and waited for the
    // values; a reload of it gets them again, over what the page stored.
    const token = "to\"k\\en\n<b>\u2028\u2029'\t ü";
    const handoff = await server.wait("handoff");
    assert.deepEqual(handoff, { apiBase: `http://127.0.0.1:${server.port}`, token, waited: true });
    const board = await server.wait("board");
    assert.deepEqual(board, {
      apiBase: `http://127.0.0.1:${server.port}`,
      token,
      isDesktopShell: true,
      refused: 'the window "board" may not use the event bridge',
      secure: true,
      origin: "corvela://app",
      microphone: "granted",
      audio: "running",
    });
    assert.doesNotMatch(app.stderr(), /CRITICAL/, "WebKit accepted the board's view as it was built");
    await until("the splash to close", () => app.lines.includes("e2e: splash closed"));
    await screenshot(join(out, "board.png"));

    // The name is taken once the board exists; until then the call fails.
    await until("the media-key player on the bus", () => media("PlayPause").then(() => true, () => false), { every: 250 });
    await server.wait("toggle", (t) => t.toggles === 1);
    await media("Play");
    await server.wait("toggle", (t) => t.toggles === 2);
    await media("Pause");
    await server.wait("toggle", (t) => t.toggles === 3);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(server.reports.filter((r) => r.kind === "toggle").length, 3, "one toggle per press");

    // The board window is led to addresses elsewhere: it stays on the board,
    // the web address opens in the user's browser (the stand-in), and the
    // script and file addresses open nowhere.
    server.release("next");
    const stayed = await server.wait("stayed");
    assert.deepEqual(stayed, { origin: "corvela://app", title: "corvela board stand-in" });
    assert.deepEqual(opener.opened(), [`http://127.0.0.1:${server.port}/foreign`]);
    assert.equal(server.latest("foreign"), undefined, "the page elsewhere never loaded");
    // WebKit stops some of them itself (a pop-up without a click, a file
    // address from the app's origin); any that reached the shell was refused.
    const refused = readLog(home.log).split("\n").filter((l) => l.startsWith("desktop: refused to open "));
    for (const line of refused) assert.match(line, /^desktop: refused to open (javascript:|file:)\S* from the board window$/);

    app.stop("SIGTERM");
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    assert.equal(readLog(home.log).split("\n").filter((l) => !refused.includes(l)).join("\n"),
      `desktop: ${early}\ndesktop: ${status}\ndesktop: stopped the launcher and everything under it\n`);
  } catch (error) {
    console.error(app.stderr());
    throw error;
  } finally {
    app.stop("SIGKILL");
    server.close();
    home.remove();
  }
});

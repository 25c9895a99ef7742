// Links in the real board, clicked as a person clicks them, in the shipped
// executable with the real service under Xvfb: the PR tag of a card and the
// Markdown links of a ticket's instructions open web and mail addresses in the
// desktop's default browser (a stand-in that writes them down), refuse any
// other scheme, and leave the board window on the board.
//   node links.mjs path/to/corvela path/to/fake-input OUT_DIR
//
// Needs what service.mjs needs, and the X server's test extension for the
// clicks and key presses.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { mkdirSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import {
  tempHome, readLog, until, start, screenshot, desktopLines, freePort, launcherGroup, shows, loginShell,
  seed, standInOpener, systemPython,
} from "./harness.mjs";

const [program, fakeInput, out] = process.argv.slice(2);
mkdirSync(out, { recursive: true });
const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, "../../..");

// Where the app shows a node (see page_node.py), as [x, y, width, height] on
// the screen, once it is showing and has stopped moving (a drawer slides in).
async function extents(role, name) {
  let last = "";
  return until(`the ${role} "${name}" in place`, async () => {
    const now = await run(systemPython, [join(here, "page_node.py"), "extents", role, name], { timeout: 20000 })
      .then(({ stdout }) => stdout.trim(), () => "");
    const still = now !== "" && now === last;
    last = now;
    return still && JSON.parse(now);
  }, { every: 250 });
}

const pages = async () =>
  (await run(systemPython, [join(here, "page_node.py"), "uri"], { timeout: 20000 })).stdout.split("\n").filter(Boolean);

// A click on a node: at `at` from its top left corner, or in its middle.
async function clickOn(role, name, at = null) {
  const [x, y, width, height] = await extents(role, name);
  const [dx, dy] = at ?? [Math.floor(width / 2), Math.floor(height / 2)];
  await run(fakeInput, ["click", String(x + dx), String(y + dy)]);
}

const pr = "https://git.example/garden/gate/pull/7";
// The Markdown links, one a line so that the middle of each is on the link,
// and where each ends up: the stand-in browser, or nowhere.
const markdownLinks = [
  { text: "the gate notes", href: "https://notes.example/gate?part=hinges#top", opens: true },
  { text: "write to the keeper", href: "mailto:keeper@example.org?subject=gate", opens: true },
  // A scheme that the board's Markdown keeps and the shell refuses.
  { text: "ask on the channel", href: "irc://irc.example/gate", opens: false },
];

test("the PR tag and Markdown links open in the desktop's browser; other schemes are refused; the board stays",
  { timeout: 300000 }, async () => {
    const python = (await run(join(repo, "scripts/find-python")).catch(() => ({ stdout: "" }))).stdout.trim();
    assert.ok(python, "no Python 3.12 or newer on this machine (scripts/find-python)");
    const home = tempHome();
    const opener = standInOpener(home.home);
    const ports = { api: await freePort(), mcp: await freePort() };
    const wheels = join(repo, "desktop/resources/wheel");
    const wheel = join(wheels, readdirSync(wheels).find((n) => n.endsWith(".whl")));
    await seed(home.home, {
      onboarding: { completed_at: "2025-05-01T09:00:00Z" },
      tickets: [{
        title: "Oil the garden gate",
        status: "in_review",
        pr_url: pr,
        instructions: markdownLinks.map((l) => `- [${l.text}](${l.href})`).join("\n"),
      }],
    }, python, wheel, opener.dataDir);

    const app = start(program, {
      HOME: home.home,
      SHELL: loginShell(home.home, python),
      PATH: "/usr/bin:/bin",
      CORVELA_API_PORT: String(ports.api),
      CORVELA_MCP_PORT: String(ports.mcp),
      PIP_NO_INDEX: "1",
      PIP_DISABLE_PIP_VERSION_CHECK: "1",
      ...opener.env,
    });
    const refused = () => desktopLines(home.log).filter((l) => l.startsWith("refused to open "));
    try {
      // The first launch builds the Python environment.
      await until("the service to be up", () => {
        const lines = desktopLines(home.log);
        if (lines.some((l) => l.startsWith("failed: "))) throw new Error(`start-up failed:\n${readLog(home.log)}`);
        return lines.includes(`corvela is up on http://127.0.0.1:${ports.api}`);
      }, { timeout: 180000, every: 200 });
      const card = "#1 Oil the garden gate";
      await shows("the ticket on the board", [card]);
      assert.deepEqual(await pages(), ["corvela://app/tasks"]);

      // The PR tag sits inside the card, which the accessibility tree shows as
      // one button: it is reached as a keyboard user reaches it, a Tab from the
      // card. While the ticket is in review the tag leads to the changes.
      await run(systemPython, [join(here, "page_node.py"), "focus", "push button", card]);
      await run(fakeInput, ["keys", String(app.child.pid), "Tab", "Return"]);
      await until("the PR in the browser", () => opener.opened().length > 0, { timeout: 20000 });
      assert.deepEqual(opener.opened(), [`${pr}/changes`]);
      // Neither the card's drawer opened nor the window went anywhere.
      assert.deepEqual(await pages(), ["corvela://app/tasks"]);

      // The card opens its drawer, where the instructions show their links; a
      // click on its title, away from the tags.
      await clickOn("push button", card, [20, 15]);
      const expected = [`${pr}/changes`];
      for (const link of markdownLinks) {
        await clickOn("link", link.text);
        if (link.opens) {
          expected.push(link.href);
          await until(`${link.href} in the browser`, () => opener.opened().length === expected.length,
            { timeout: 20000 });
        } else {
          await until(`${link.href} refused`, () => refused().length > 0, { timeout: 20000 });
          assert.deepEqual(refused(), [`refused to open ${link.href} from the board window`]);
        }
        assert.deepEqual(opener.opened(), expected);
        assert.deepEqual(await pages(), ["corvela://app/tasks/1"], "the board window stays on the board");
      }
      await screenshot(join(out, "links.png"));

      app.stop("SIGTERM");
      assert.deepEqual(await app.exited, { code: 0, signal: null });
      assert.equal(refused().length, 1, "only the refused scheme was refused");
    } catch (error) {
      console.error(app.stderr());
      await screenshot(join(out, "failed.png")).catch(() => {});
      throw error;
    } finally {
      app.stop("SIGKILL");
      await app.exited;
      const left = launcherGroup(opener.dataDir);
      if (left) process.kill(-left, "SIGKILL");
      home.remove();
    }
  });

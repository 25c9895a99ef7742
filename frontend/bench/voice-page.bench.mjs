// The Voice page with a conversation of 500 turns on screen in headless
// Chromium, receiving replies of 2,000 characters of Markdown: the page's
// scripting time per reply, and how many turn bubbles each reply renders
// (goal: 1, the new one). The history and the voice socket are stood in for
// in the browser, so that only the board's own work is measured.
import { launchBrowser, startService } from '../e2e/harness.mjs';

const TURNS = 500;
const REPLIES = 10;

/** About 2,000 characters of the Markdown the agent answers with: a heading, a list, a table, code. */
function reply(n) {
  const items = Array.from(
    { length: 14 },
    (_, i) => `- **#${n * 100 + i}** Fix the \`${['login', 'search', 'build'][i % 3]}\` form — _blocked_ by #${i + 1}`,
  );
  const rows = Array.from({ length: 8 }, (_, i) => `| ${n}-${i} | ${['backlog', 'in review', 'done'][i % 3]} | ${i * 7} min |`);
  const text = [
    `## Answer ${n}`,
    '',
    'Here is what I found across the repositories I can reach, grouped by status.',
    '',
    ...items,
    '',
    '| Ticket | Status | Time |',
    '|---|---|---|',
    ...rows,
    '',
    '```sh',
    'git log --oneline | head -5',
    '```',
    '',
    'Ask me to move any of them, or to file a new one. [The board](/tasks) has the rest.',
  ].join('\n');
  return text.padEnd(2000, ' More detail follows in the next reply.').slice(0, 2000);
}

function history() {
  return Array.from({ length: TURNS }, (_, i) =>
    i % 2 === 0
      ? { id: i + 1, who: 'you', text: `what is blocked in project ${i}?` }
      : { id: i + 1, who: 'corvela', text: `**Blocked** (2):\n\n- #${i} Fix the login form\n- #${i + 1} Add search` },
  );
}

/** Runs before the board: counts the turn bubbles React renders, standing in for its developer tools. */
function instrument() {
  const probe = { bubbleRenders: 0 };
  window.__probe = probe;
  const PERFORMED_WORK = 1;
  const isBubble = (fiber) => {
    const props = fiber.memoizedProps;
    return typeof fiber.type === 'function' && props && props.turn && typeof props.onPick === 'function';
  };
  // A subtree whose child pointer did not change was not rendered in this commit.
  const walk = (next, prev) => {
    if (isBubble(next) && (prev === null || (next.flags & PERFORMED_WORK) !== 0)) probe.bubbleRenders += 1;
    if (prev !== null && next.child === prev.child) return;
    for (let child = next.child; child !== null; child = child.sibling) walk(child, child.alternate);
  };
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    isDisabled: false,
    renderers: new Map(),
    inject: () => 1,
    checkDCE: () => undefined,
    onScheduleFiberRoot: () => undefined,
    onCommitFiberUnmount: () => undefined,
    onPostCommitFiberRoot: () => undefined,
    onCommitFiberRoot: (_id, root) => walk(root.current, root.current.alternate),
  };
}

const AGENT_BUBBLES = '.corvela-bubble-agent:not(.corvela-thinking)';

async function scriptSeconds(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((metric) => metric.name === 'ScriptDuration').value;
}

export default async function run() {
  const service = await startService({ fixture: { onboarding: { completed_at: '2025-05-01T09:00:00Z' } } });
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    // Typing mode with replies muted: no microphone, no speech, only the conversation.
    await context.addInitScript((token) => {
      localStorage.setItem('corvela.token', token);
      localStorage.setItem('corvela.voice.mode', 'text');
      localStorage.setItem('corvela.voice.muted', '1');
    }, service.token);
    await context.addInitScript(instrument);
    const page = await context.newPage();
    const turns = history();
    await page.route('**/api/voice/history*', (route) => route.fulfill({ json: { turns, has_more: false } }));
    let socket = null;
    const said = new Promise((resolve) => {
      void page.routeWebSocket(/\/api\/voice\/ws$/, (route) => {
        socket = route;
        route.onMessage((message) => {
          if (typeof message === 'string' && JSON.parse(message).type === 'say') resolve();
        });
      });
    });
    await page.goto(`${service.baseUrl}/voice`);
    await page.waitForFunction((n) => document.querySelectorAll('.corvela-bubble').length >= n, TURNS, { timeout: 120_000 });
    const box = page.getByRole('textbox', { name: 'Message' });
    await box.fill('what is blocked');
    await box.press('Enter');
    await said;
    await page.waitForTimeout(500);

    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    let agents = await page.locator(AGENT_BUBBLES).count();
    const rendersBefore = await page.evaluate(() => window.__probe.bubbleRenders);
    const before = await scriptSeconds(cdp);
    for (let n = 1; n <= REPLIES; n += 1) {
      socket.send(JSON.stringify({ type: 'reply', text: reply(n) }));
      agents += 1;
      await page.waitForFunction(
        ([selector, count]) => document.querySelectorAll(selector).length >= count,
        [AGENT_BUBBLES, agents],
      );
    }
    await page.waitForTimeout(300);
    const scripting = ((await scriptSeconds(cdp)) - before) * 1000;
    const renders = (await page.evaluate(() => window.__probe.bubbleRenders)) - rendersBefore;
    console.log(
      `board: voice page with ${TURNS} turns on screen, ${REPLIES} replies of 2,000 characters of Markdown: ` +
        `${(scripting / REPLIES).toFixed(1)} ms of scripting per reply, ` +
        `${(renders / REPLIES).toFixed(1)} turn bubbles rendered per reply (goal 1)`,
    );
    if (renders !== REPLIES) process.exitCode = 1;
  } finally {
    await browser.close();
    await service.stop();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) await run();

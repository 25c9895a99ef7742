// The board with 1,000 tickets in headless Chromium against the real service:
// - the time from the first ticket list's arrival to the cards on screen;
// - what a poll that brings an unchanged list costs: React commits, card
//   re-renders (goal 0) and the page's scripting time per poll (goal < 5 ms).
import { launchBrowser, startService } from '../e2e/harness.mjs';

const TICKETS = 1000;
const POLLS = 5;
// No "ready" ticket, so the worker leaves the list alone; no cancelled one, so
// every card is on screen; no merge-conflict run, whose spinners would add
// animation events to what the polls are measured by.
const STATUSES = ['backlog', 'in_review', 'blocked', 'done', 'backlog', 'in_review'];

function fixture() {
  const tickets = [];
  for (let id = 1; id <= TICKETS; id++) {
    tickets.push({
      id,
      title: `Ticket ${id}: ${['add', 'fix', 'tidy', 'speed up'][id % 4]} the ${['search box', 'login form', 'build', 'ticket list'][id % 4]}`,
      status: STATUSES[id % STATUSES.length],
      type: ['feature', 'bug', 'chore'][id % 3],
      priority: (id % 3) + 1,
      repo_path: `/tmp/repos/project-${id % 7}`,
      pr_url: id % 5 === 1 ? `https://git.example/o/project/pull/${id}` : '',
      depends_on: id % 10 === 0 ? [id - 1] : [],
    });
  }
  return { settings: { working_dir: '/tmp' }, onboarding: { completed_at: '2025-05-01T09:00:00Z' }, tickets };
}

/**
 * Runs before the board's scripts: notes when the first ticket list arrives,
 * and stands in for the React developer tools to see every commit and which
 * card components rendered in it.
 */
function instrument() {
  const probe = { listArrived: null, committedAll: null, paintedAll: null, commits: 0, cardRenders: 0 };
  window.__probe = probe;
  const originalFetch = window.fetch.bind(window);
  window.fetch = async (...args) => {
    const response = await originalFetch(...args);
    if (probe.listArrived === null && String(args[0]).endsWith('/api/tickets')) probe.listArrived = performance.now();
    return response;
  };
  const PERFORMED_WORK = 1;
  const isCard = (fiber) => {
    const props = fiber.memoizedProps;
    return typeof fiber.type === 'function' && props && props.ticket && typeof props.onSelect === 'function';
  };
  // A subtree whose child pointer did not change was not rendered in this commit.
  const walk = (next, prev, rendered) => {
    if (isCard(next) && (prev === null || (next.flags & PERFORMED_WORK) !== 0)) rendered.add(next.memoizedProps.ticket.id);
    if (prev !== null && next.child === prev.child) return;
    for (let child = next.child; child !== null; child = child.sibling) walk(child, child.alternate, rendered);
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
    onCommitFiberRoot: (_id, root) => {
      probe.commits += 1;
      const rendered = new Set();
      walk(root.current, root.current.alternate, rendered);
      probe.cardRenders += rendered.size;
      if (probe.committedAll === null && document.querySelectorAll('.corvela-card').length >= 1000) {
        probe.committedAll = performance.now();
        requestAnimationFrame(() => setTimeout(() => (probe.paintedAll = performance.now()), 0));
      }
    },
  };
}

/**
 * Milliseconds of a CPU profile spent running script, the part of it inside
 * the browser's own fetch (receiving the answer), and garbage collection.
 */
function sampledTime(profile) {
  const frames = new Map(profile.nodes.map((node) => [node.id, node.callFrame]));
  let script = 0;
  let fetch = 0;
  let gc = 0;
  profile.samples.forEach((id, index) => {
    const ms = (profile.timeDeltas[index] ?? 0) / 1000;
    const { functionName, url } = frames.get(id);
    if (functionName === '(garbage collector)') gc += ms;
    else if (!['(idle)', '(program)', '(root)'].includes(functionName)) {
      script += ms;
      if (functionName === 'fetch' && url === '') fetch += ms;
    }
  });
  return { script, fetch, gc };
}

export default async function run() {
  const service = await startService({ fixture: fixture(), env: { CORVELA_WORKER_POLL: '60' } });
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    await context.addInitScript((token) => localStorage.setItem('corvela.token', token), service.token);
    await context.addInitScript(instrument);
    const page = await context.newPage();
    await page.goto(`${service.baseUrl}/tasks`);
    await page.waitForFunction(() => window.__probe?.paintedAll !== null, null, { timeout: 120_000 });
    const first = await page.evaluate(() => window.__probe);
    console.log(
      `board: ${TICKETS} tickets: cards committed ${(first.committedAll - first.listArrived).toFixed(0)} ms and on screen ` +
        `${(first.paintedAll - first.listArrived).toFixed(0)} ms after the first list arrived`,
    );

    await page.waitForTimeout(1000);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    const before = await page.evaluate(() => ({ commits: window.__probe.commits, cards: window.__probe.cardRenders }));
    let polls = 0;
    const pollsDone = new Promise((resolve) => {
      page.on('response', (response) => {
        if (new URL(response.url()).pathname === '/api/tickets' && ++polls === POLLS) resolve();
      });
    });
    await cdp.send('Profiler.start');
    await pollsDone;
    await page.waitForTimeout(500);
    const { profile } = await cdp.send('Profiler.stop');
    const afterPolls = await page.evaluate(() => ({ commits: window.__probe.commits, cards: window.__probe.cardRenders }));
    const time = sampledTime(profile);
    console.log(
      `board: ${POLLS} polls of an unchanged ${TICKETS}-ticket list: ${afterPolls.commits - before.commits} React commits, ` +
        `${afterPolls.cards - before.cards} card re-renders (goal 0), ` +
        `${(time.script / POLLS).toFixed(1)} ms of scripting per poll (goal < 5 ms), of which ` +
        `${(time.fetch / POLLS).toFixed(1)} ms in the browser's own fetch; garbage collection ${(time.gc / POLLS).toFixed(1)} ms`,
    );
  } finally {
    await browser.close();
    await service.stop();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) await run();

// What the board benchmarks measure in the page, shared by the 1,000- and the
// 10,000-ticket runs: the moment the first list arrives and
// the moment its cards are on screen, React commits and card renders, sampled
// scripting time, the JS heap, and long tasks in a Chromium trace.

/**
 * Runs before the board's scripts: notes when the first ticket list arrives
 * and when the column counts first add up to `expected` tickets (the cards of
 * that list committed), and stands in for the React developer tools to see
 * every commit and which card components rendered in it.
 */
export function instrument(expected) {
  const probe = { listArrived: null, committedAll: null, paintedAll: null, commits: 0, cardRenders: 0 };
  window.__probe = probe;
  const originalFetch = window.fetch.bind(window);
  window.fetch = async (...args) => {
    const response = await originalFetch(...args);
    if (probe.listArrived === null && String(args[0]).endsWith('/api/tickets')) probe.listArrived = performance.now();
    return response;
  };
  const shownCount = () => {
    let sum = 0;
    for (const count of document.querySelectorAll('.corvela-column-count')) sum += Number(count.textContent);
    return sum;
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
      if (probe.committedAll === null && shownCount() === expected && document.querySelector('.corvela-card')) {
        probe.committedAll = performance.now();
        requestAnimationFrame(() => setTimeout(() => (probe.paintedAll = performance.now()), 0));
      }
    },
  };
}

/**
 * Holds back every ticket list the page asks for, fetched meanwhile, until the
 * returned function is called.
 */
export async function holdTicketLists(page) {
  let release;
  const released = new Promise((resolve) => (release = resolve));
  await page.route('**/api/tickets', async (route) => {
    const answer = await route.fetch();
    await released;
    await route.fulfill({ response: answer });
  });
  return release;
}

/**
 * Opens the board at /tasks and waits until the first list's cards are on
 * screen; gives the probe. The board asks for its list as its script starts,
 * so the list usually arrives while the app is still starting and the time
 * to the cards includes that start. With `onStartedBoard` the list's answer
 * is held back until the empty columns are up, which leaves the board's own
 * work on the list.
 */
export async function openInstrumented(browser, service, expected, { onStartedBoard = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.addInitScript((token) => localStorage.setItem('corvela.token', token), service.token);
  await context.addInitScript(instrument, expected);
  const page = await context.newPage();
  if (onStartedBoard) {
    const release = await holdTicketLists(page);
    await page.goto(`${service.baseUrl}/tasks`);
    await page.locator('.corvela-column').first().waitFor({ timeout: 120_000 });
    // The chunks the first screen loads on demand come in meanwhile.
    await page.waitForTimeout(1000);
    release();
  } else {
    await page.goto(`${service.baseUrl}/tasks`);
  }
  // Not waitForFunction: its first call evaluates the driver's own script in the
  // page, some 50–90 ms of the main thread, right while the board is rendering.
  const first = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const check = () => (window.__probe.paintedAll === null ? setTimeout(check, 50) : resolve(window.__probe));
        check();
      }),
  );
  if (onStartedBoard) await page.unrouteAll();
  return { context, page, first };
}

/**
 * Milliseconds of a CPU profile spent running script, the part of it inside
 * the browser's own fetch (receiving the answer), and garbage collection.
 */
export function sampledTime(profile) {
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

/** Samples the page's scripting while `during` runs. */
export async function profiled(cdp, during) {
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  await cdp.send('Profiler.start');
  await during();
  const { profile } = await cdp.send('Profiler.stop');
  return sampledTime(profile);
}

/** The page's JS heap in use after a full garbage collection, in MB. */
export async function heapMB(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  return usedSize / (1024 * 1024);
}

/** Resolves once `count` more answers to GET /api/tickets have come in; gives their statuses. */
export function ticketPolls(page, count) {
  const statuses = [];
  return new Promise((resolve) => {
    const listener = (response) => {
      if (new URL(response.url()).pathname !== '/api/tickets' || response.request().method() !== 'GET') return;
      statuses.push(response.status());
      if (statuses.length === count) {
        page.off('response', listener);
        resolve(statuses);
      }
    };
    page.on('response', listener);
  });
}

const TRACE_CATEGORIES = ['toplevel', 'devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'v8'];

/**
 * Records a Chromium trace while `during` runs and gives the main-thread tasks
 * of the page's renderer: their count, the longest, and those over 50 ms.
 */
export async function traced(browser, page, during) {
  await browser.startTracing(page, { categories: TRACE_CATEGORIES });
  await during();
  const { traceEvents } = JSON.parse((await browser.stopTracing()).toString('utf8'));
  const mainThreads = traceEvents
    .filter((event) => event.name === 'thread_name' && event.args?.name === 'CrRendererMain')
    .map((event) => `${event.pid}:${event.tid}`);
  const tasksByThread = new Map(mainThreads.map((thread) => [thread, []]));
  for (const event of traceEvents) {
    if (event.name !== 'RunTask' || event.ph !== 'X') continue;
    tasksByThread.get(`${event.pid}:${event.tid}`)?.push(event);
  }
  // The page's renderer is the busy one; a spare renderer idles.
  const tasks = [...tasksByThread.values()].sort((a, b) => b.length - a.length)[0] ?? [];
  const longest = tasks.reduce((long, task) => (long === null || task.dur > long.dur ? task : long), null);
  return {
    tasks: tasks.length,
    longest: longest === null ? 0 : longest.dur / 1000,
    over50: tasks.filter((task) => task.dur > 50_000).length,
    inLongest: longest === null ? '' : taskBreakdown(traceEvents, longest),
  };
}

const BREAKDOWN = {
  FunctionCall: 'script',
  EvaluateScript: 'script',
  TimerFire: 'script',
  UpdateLayoutTree: 'style',
  Layout: 'layout',
  Paint: 'paint',
  MajorGC: 'gc',
  MinorGC: 'gc',
  BlinkScheduler_PerformMicrotaskCheckpoint: 'promise callbacks',
  'ResponseBodyLoader::DidFinishLoadingBody': 'receiving a body',
  'TextResourceDecoder::Decode': 'receiving a body',
};

/** Where a task's time went: its outermost script, style, layout, paint, GC and loading events, and the rest. */
function taskBreakdown(traceEvents, task) {
  const end = task.ts + task.dur;
  const sums = {};
  let coveredUntil = task.ts;
  const inside = traceEvents
    .filter((e) => e.ph === 'X' && e.pid === task.pid && e.tid === task.tid && e !== task && e.ts >= task.ts && e.ts + e.dur <= end)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  for (const event of inside) {
    const kind = BREAKDOWN[event.name];
    if (!kind || event.ts < coveredUntil) continue;
    sums[kind] = (sums[kind] ?? 0) + event.dur / 1000;
    coveredUntil = event.ts + event.dur;
  }
  const named = Object.values(sums).reduce((sum, ms) => sum + ms, 0);
  sums.other = task.dur / 1000 - named;
  return Object.entries(sums)
    .filter(([, ms]) => ms >= 0.1)
    .map(([kind, ms]) => `${kind} ${ms.toFixed(1)} ms`)
    .join(', ');
}

/**
 * Prints the time from the first list's arrival to its cards on screen twice:
 * as the page loads, and on a started board (`openInstrumented`). Gives the
 * page of the first, loaded as a user's is, for what the benchmark measures next.
 */
export async function firstScreen(browser, service, tickets, expected, goalMs) {
  const since = (probe, moment) => (probe[moment] - probe.listArrived).toFixed(0);
  const started = await openInstrumented(browser, service, expected, { onStartedBoard: true });
  await started.context.close();
  const loaded = await openInstrumented(browser, service, expected);
  console.log(
    `board: ${tickets} tickets: on screen ${since(loaded.first, 'paintedAll')} ms after the first list arrived ` +
      `(goal ≤ ${goalMs} ms; cards committed at ${since(loaded.first, 'committedAll')} ms; the list came in ` +
      `${loaded.first.listArrived.toFixed(0)} ms after navigation); on a started board ` +
      `${since(started.first, 'paintedAll')} ms (committed at ${since(started.first, 'committedAll')} ms)`,
  );
  return loaded;
}

// Memory of the whole running app (the shell, its web processes and the
// service's processes) once the board shows TICKETS tickets and again after
// IDLE seconds idle, against its yardstick: a bare web-view window on a static
// page plus the service alone. Resident memory as RSS (a page shared by several
// processes counted in each) and PSS (shared pages split among them), summed
// over each process tree. Goal: app PSS <= 1.5 × (bare window + service alone).
// Needs a display and a session bus, and the wheel in desktop/resources/wheel.
//   node memory.mjs path/to/corvela-bench path/to/corvela-bare [TICKETS] [IDLE_SECONDS]
import { spawn } from "node:child_process";
import { benchHome, boardOf, exited, memoryOf, processTree } from "./launches.mjs";

const [program, bareProgram, ticketsText = "1000", idleText = "600"] = process.argv.slice(2);
const tickets = Number(ticketsText);
const idleSeconds = Number(idleText);
const SETTLE_MS = 5000;
const GOAL = 1.5;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const mib = (kb) => +(kb / 1024).toFixed(1);
const figure = (m) => ({ rss_mib: mib(m.rss), pss_mib: mib(m.pss), processes: m.processes });

/** The bare window's tree, once its page painted and a moment passed. */
async function bareWindow(env) {
  const child = spawn(bareProgram, [], { stdio: ["ignore", "pipe", "ignore"], env });
  try {
    await new Promise((resolve, reject) => {
      let output = "";
      child.stdout.setEncoding("utf8").on("data", (chunk) => {
        output += chunk;
        if (output.includes("bench: board painted")) resolve();
        else if (output.includes("bench: failed: ")) reject(new Error(output.trim()));
      });
      child.on("exit", () => reject(new Error(`the bare window ended before it painted: ${output.trim()}`)));
    });
    await sleep(SETTLE_MS);
    return memoryOf(processTree(child.pid));
  } finally {
    child.kill("SIGTERM");
    await exited(child);
  }
}

const bench = await benchHome();
try {
  bench.seed(boardOf(tickets));
  await bench.shellOnce(program); // builds the runtime

  const bare = await bareWindow(bench.base);
  const service = await bench.launchService();
  await sleep(SETTLE_MS);
  const serviceAlone = memoryOf(processTree(service.launcher.pid));
  await service.stop();

  const app = await bench.launchShell(program);
  await sleep(SETTLE_MS);
  const shown = memoryOf(processTree(app.child.pid));
  await sleep(idleSeconds * 1000);
  // A shell gone by now would measure as nothing at all, and pass.
  if (app.child.exitCode !== null || app.child.signalCode !== null)
    throw new Error(`the app ended while idle (${app.child.signalCode ?? `exit status ${app.child.exitCode}`})`);
  const idle = memoryOf(processTree(app.child.pid));
  await app.stop();

  const yardstick = { rss: bare.rss + serviceAlone.rss, pss: bare.pss + serviceAlone.pss, processes: bare.processes + serviceAlone.processes };
  const shownRatio = shown.pss / yardstick.pss;
  const idleRatio = idle.pss / yardstick.pss;
  console.log(JSON.stringify({
    benchmark: "memory",
    tickets,
    idle_seconds: idleSeconds,
    bare_window: figure(bare),
    service_alone: figure(serviceAlone),
    app_board_shown: figure(shown),
    app_after_idle: figure(idle),
    ratio_shown: +shownRatio.toFixed(2),
    ratio_idle: +idleRatio.toFixed(2),
  }));
  const verdict = (ratio) => `${ratio.toFixed(2)}× — goal (<= ${GOAL}×) ${ratio <= GOAL ? "met" : "NOT met"}`;
  console.log(`memory: bare window ${mib(bare.pss)} MiB + service alone ${mib(serviceAlone.pss)} MiB PSS ` +
              `(RSS ${mib(bare.rss)} + ${mib(serviceAlone.rss)} MiB)`);
  console.log(`memory: app with ${tickets} tickets shown ${mib(shown.pss)} MiB PSS (RSS ${mib(shown.rss)} MiB), ${verdict(shownRatio)}`);
  console.log(`memory: app after ${idleSeconds} s idle ${mib(idle.pss)} MiB PSS (RSS ${mib(idle.rss)} MiB), ${verdict(idleRatio)}`);
} finally {
  bench.dispose();
}

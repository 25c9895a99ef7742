// Warm start, side by side in one run: the shell from process start to the
// board's first paint with its tickets (the runtime already current, the
// service started by the shell as usual, a board of TICKETS tickets), against
// the service alone from launching its launcher to an open API port.
// Alternates the two RUNS times each after one launch that builds the runtime;
// prints the medians, their ratio, and the board's paint after the shell's
// "corvela is up" line. Goals: ratio <= 2.5; paint after "up" <= 150 ms.
// Needs a display and a session bus, and the wheel in desktop/resources/wheel.
//   node warm_start.mjs path/to/corvela-bench [RUNS] [TICKETS]
import { benchHome, boardOf, stats } from "./launches.mjs";

const [program, runsText = "7", ticketsText = "1000"] = process.argv.slice(2);
const runs = Number(runsText);
const tickets = Number(ticketsText);
const RATIO_GOAL = 2.5;
const AFTER_UP_GOAL_MS = 150;

const bench = await benchHome();
try {
  bench.seed(boardOf(tickets));
  await bench.shellOnce(program); // builds the runtime: the runs below are warm
  const shellRuns = [];
  const serviceRuns = [];
  for (let i = 0; i < runs; i++) {
    if (i % 2) {
      serviceRuns.push(await bench.serviceOnce());
      shellRuns.push(await bench.shellOnce(program));
    } else {
      shellRuns.push(await bench.shellOnce(program));
      serviceRuns.push(await bench.serviceOnce());
    }
  }
  const paint = stats(shellRuns.map((r) => r.painted));
  const up = stats(shellRuns.map((r) => r.up));
  const afterUp = stats(shellRuns.map((r) => r.painted - r.up));
  const own = stats(serviceRuns);
  // Where the time goes: when each status line showed, in the order they show.
  const lines = Object.keys(shellRuns[0].steps).sort((a, b) => shellRuns[0].steps[a] - shellRuns[0].steps[b]);
  const steps = Object.fromEntries(lines.map((line) => [line.slice("desktop: ".length), stats(shellRuns.map((r) => r.steps[line] ?? NaN))]));
  // And of the board's load, in the order its steps happen.
  const boardSteps = Object.keys(shellRuns[0].board).sort((a, b) => shellRuns[0].board[a] - shellRuns[0].board[b]);
  const board = Object.fromEntries(boardSteps.map((step) => [step, stats(shellRuns.map((r) => r.board[step] ?? NaN))]));
  const ratio = paint.median / own.median;
  console.log(JSON.stringify({
    benchmark: "warm_start_ms",
    runs,
    tickets,
    shell_start_to_board_paint: paint,
    shell_start_to_service_up: up,
    shell_start_to_status_line: steps,
    shell_start_to_board_step: board,
    service_up_to_board_paint: afterUp,
    service_launch_to_open_port: own,
    ratio: +ratio.toFixed(2),
  }));
  console.log(`warm start: shell to board paint ${paint.median} ms (service up after ${up.median} ms), ` +
              `service alone to open port ${own.median} ms, ratio ${ratio.toFixed(2)} — goal (<= ${RATIO_GOAL}) ${ratio <= RATIO_GOAL ? "met" : "NOT met"}`);
  console.log(`warm start: board painted ${afterUp.median} ms after "corvela is up" with ${tickets} tickets — ` +
              `goal (<= ${AFTER_UP_GOAL_MS} ms) ${afterUp.median <= AFTER_UP_GOAL_MS ? "met" : "NOT met"}`);
} finally {
  bench.dispose();
}

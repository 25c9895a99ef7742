// Time from starting the shell's process to the splash page's first paint, as
// the test build reports it (two animation frames after the page listens):
// median of RUNS launches. Needs a display and a session bus.
//   node splash_paint.mjs path/to/corvela-e2e [RUNS]
import { mkdtempSync, rmSync } from "node:fs";
import { spawn } from "node:child_process";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [program, runsText = "10"] = process.argv.slice(2);
const runs = Number(runsText);

function once() {
  const home = mkdtempSync(join(tmpdir(), "corvela-bench-"));
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const child = spawn(program, [], {
      stdio: ["ignore", "pipe", "ignore"],
      env: {
        HOME: home,
        PATH: process.env.PATH ?? "/usr/bin:/bin",
        LANG: "C.UTF-8",
        DISPLAY: process.env.DISPLAY ?? "",
        DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS ?? "",
        ...(process.env.XAUTHORITY ? { XAUTHORITY: process.env.XAUTHORITY } : {}),
        CORVELA_E2E_PORT: "9",
      },
    });
    const timer = setTimeout(() => child.kill("SIGKILL"), 60000);
    let output = "";
    let painted = null;
    child.stdout.setEncoding("utf8").on("data", (chunk) => {
      output += chunk;
      if (painted !== null || !output.includes("splash painted")) return;
      painted = Number(process.hrtime.bigint() - started) / 1e6;
      child.kill("SIGTERM");
    });
    child.on("exit", () => {
      clearTimeout(timer);
      rmSync(home, { recursive: true, force: true });
      if (painted === null) reject(new Error("the shell ended before its splash painted"));
      else resolve(painted);
    });
  });
}

const times = [];
for (let i = 0; i < runs; i++) {
  times.push(await once());
  await new Promise((r) => setTimeout(r, 200));
}
times.sort((a, b) => a - b);
const median = times.length % 2 ? times[(times.length - 1) / 2] : (times[times.length / 2 - 1] + times[times.length / 2]) / 2;
console.log(JSON.stringify({ benchmark: "splash_first_paint_ms", runs, median: +median.toFixed(1), min: +times[0].toFixed(1), max: +times.at(-1).toFixed(1) }));

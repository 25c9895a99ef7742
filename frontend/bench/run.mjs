// Runs every bench/*.bench.mjs, one node process after the other, against the
// current build in dist/, and lets each print its own figures.
import { spawn } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.dirname(here);

if (!existsSync(path.join(root, 'dist', 'index.html'))) {
  console.error('board bench: no build in frontend/dist — run npm run build first');
  process.exit(1);
}

// Only what the benchmarks need of this environment is passed on.
const env = {};
for (const name of ['PATH', 'HOME', 'LANG', 'TMPDIR', 'PYENV_ROOT']) {
  if (process.env[name] !== undefined) env[name] = process.env[name];
}

function runOne(file) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [file], { cwd: root, env, stdio: ['ignore', 'inherit', 'inherit'] });
    child.once('error', (error) => {
      console.error(`board bench: could not start ${file}: ${error.message}`);
      resolve(false);
    });
    child.once('exit', (code, signal) => {
      if (code !== 0) console.error(`board bench: ${file} failed (${signal ?? `exit ${code}`})`);
      resolve(code === 0);
    });
  });
}

const files = readdirSync(here)
  .filter((name) => name.endsWith('.bench.mjs'))
  .sort();
let failed = 0;
for (const name of files) {
  if (!(await runOne(path.join(here, name)))) failed += 1;
}
process.exit(failed === 0 ? 0 : 1);

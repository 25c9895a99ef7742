// The size of what the board loads before its first screen: the entry chunk
// (and the chunks it imports statically), gzip-compressed, and a check that
// the diagram libraries and the voice capture stay out of it.
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const dist = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'dist');
const assets = path.join(dist, 'assets');

// Texts that only the named library's own code carries.
const LIBRARIES = {
  Mermaid: /mermaidAPI/,
  KaTeX: /katex-mathml/,
  cytoscape: /cytoscape/,
  // The voice capture (its speech model's cache name), which only the Voice page loads.
  'voice capture': /corvela-silero-v1/,
};

const kB = (bytes) => `${(bytes / 1024).toFixed(1)} kB`;

function entryChunk() {
  const html = readFileSync(path.join(dist, 'index.html'), 'utf8');
  const match = html.match(/<script type="module"[^>]*src="\/assets\/([^"]+\.js)"/);
  if (!match) throw new Error('no module script in dist/index.html');
  return match[1];
}

/** The entry and every chunk it imports statically, directly or not. */
function initialChunks(entry) {
  const seen = new Set();
  const visit = (name) => {
    if (seen.has(name)) return;
    seen.add(name);
    const code = readFileSync(path.join(assets, name), 'utf8');
    for (const [, dep] of code.matchAll(/(?:^|[;\n}])\s*import\s*(?:[\w${},*\s]+from\s*)?["']\.\/([^"']+\.js)["']/g)) visit(dep);
  };
  visit(entry);
  return [...seen];
}

export default function run() {
  const entry = entryChunk();
  const code = readFileSync(path.join(assets, entry));
  console.log(`board: main entry chunk ${entry}: ${kB(code.length)}, gzip ${kB(gzipSync(code, { level: 9 }).length)}`);
  const initial = initialChunks(entry);
  const initialGzip = initial.reduce((sum, name) => sum + gzipSync(readFileSync(path.join(assets, name)), { level: 9 }).length, 0);
  console.log(`board: loaded before the first screen: ${initial.length} chunk(s), gzip ${kB(initialGzip)}`);

  const all = readdirSync(assets).filter((name) => name.endsWith('.js'));
  let leaked = false;
  for (const [library, marker] of Object.entries(LIBRARIES)) {
    const holders = all.filter((name) => marker.test(readFileSync(path.join(assets, name), 'utf8')));
    const inInitial = holders.filter((name) => initial.includes(name));
    if (inInitial.length > 0) leaked = true;
    const where = holders.length === 0 ? 'not in the build' : `in ${holders.length} lazy chunk(s)`;
    console.log(`board: ${library}: ${inInitial.length > 0 ? `IN THE MAIN ENTRY (${inInitial.join(', ')})` : where}`);
  }
  if (leaked) process.exitCode = 1;
}

if (import.meta.url === `file://${process.argv[1]}`) run();

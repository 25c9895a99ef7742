// The size of what the board loads before its first screen: the entry chunk
// and the chunks it imports statically, gzip-compressed. Fails above the goal
// of 120 kB, and when a screen or library meant to load on demand is found
// among them.
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const dist = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'dist');
const assets = path.join(dist, 'assets');
const GOAL_GZIP_KB = 120;

// Texts that only the named part's own code carries.
const ON_DEMAND = {
  Mermaid: /mermaidAPI/,
  KaTeX: /katex-mathml/,
  cytoscape: /cytoscape/,
  Markdown: /allowedElements/,
  // The UI library's style machinery, which only its components (all on demand) need.
  'UI library styles': /data-token-hash/,
  'QR generator': /Data too long/,
  // The voice capture (its speech model's cache name), which only the Voice page loads.
  'voice capture': /corvela-silero-v1/,
  'Voice page': /["'`]corvela-voice-actions["'`]/,
  'ticket drawer': /["'`]corvela-ticket-drawer["'`]/,
  'New ticket dialog': /Short imperative summary/,
  PRDs: /["'`]corvela-prd-card["'`]/,
  Stats: /["'`]corvela-stats-bar["'`]/,
  Setup: /["'`]corvela-setup-footer["'`]/,
  Settings: /["'`]corvela-settings["'`]/,
  Pair: /["'`]corvela-pair-page["'`]/,
  'header drop-down and drawer': /["'`]corvela-drawer-menu["'`]/,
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
  const sizes = initial.map((name) => {
    const bytes = readFileSync(path.join(assets, name));
    return { raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length };
  });
  const raw = sizes.reduce((sum, size) => sum + size.raw, 0);
  const gzip = sizes.reduce((sum, size) => sum + size.gzip, 0);
  const met = gzip <= GOAL_GZIP_KB * 1024;
  console.log(
    `board: loaded before the first screen: ${initial.length} chunk(s), ${kB(raw)}, gzip ${kB(gzip)} — goal (<= ${GOAL_GZIP_KB} kB gzip) ${met ? 'met' : 'NOT met'}`,
  );

  const all = readdirSync(assets).filter((name) => name.endsWith('.js'));
  const texts = new Map(all.map((name) => [name, readFileSync(path.join(assets, name), 'utf8')]));
  let failed = !met;
  for (const [part, marker] of Object.entries(ON_DEMAND)) {
    const holders = all.filter((name) => marker.test(texts.get(name)));
    const inInitial = holders.filter((name) => initial.includes(name));
    // A marker found nowhere no longer guards its part: as much a failure as a leak.
    if (inInitial.length > 0 || holders.length === 0) failed = true;
    const where = holders.length === 0 ? 'NOT FOUND in the build (its marker is stale)' : `in ${holders.length} lazy chunk(s)`;
    console.log(`board: ${part}: ${inInitial.length > 0 ? `IN THE MAIN ENTRY (${inInitial.join(', ')})` : where}`);
  }
  if (failed) process.exitCode = 1;
}

if (import.meta.url === `file://${process.argv[1]}`) run();

// @vitest-environment node
// The voice wing's rooms, top to bottom. A room imports only itself and the rooms
// below it, so that the layers stay apart: the audio thread's code never pulls
// in the session, the DSP never pulls in a detector. Outside the wing it uses
// only the board's shared parts and the voice socket's table of messages.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const ROOMS = ['ui', 'session', 'speech', 'audio', 'detectors', 'dsp'];
const WING = 'frontend/src/voice';
/** What the wing may use outside itself, from the repository's root. */
const OUTSIDE = ['frontend/src/api', 'frontend/src/markdown', 'frontend/src/shared', 'frontend/tools', 'protocol'];

/** The files whose imports count; the rest (sounds, styles) only need a room. */
const SOURCE = /\.(tsx?|mjs|js)$/;

interface SourceFile {
  /** From the repository's root, with forward slashes. */
  file: string;
  text: string;
}

const IMPORTS = [
  // import … from '…' and export … from '…', over several lines too
  /^\s*(?:import|export)\b[^'"`;]*?\bfrom\s*(['"])([^'"]+)\1/gm,
  // import '…' for its effect
  /^\s*import\s*(['"])([^'"]+)\1/gm,
  /\bimport\(\s*(['"])([^'"]+)\1\s*\)/g,
  /\bnew URL\(\s*(['"])([^'"]+)\1\s*,\s*import\.meta\.url\s*\)/g,
];

function specifiers(text: string): string[] {
  return IMPORTS.flatMap((pattern) => [...text.matchAll(pattern)].map((match) => match[2]));
}

/** The room of a path inside the wing; '' for one at the wing's root. */
function roomOf(file: string): string {
  const inside = path.posix.relative(WING, file).split('/');
  return inside.length > 1 ? inside[0] : '';
}

const isInside = (file: string, folder: string) => file === folder || file.startsWith(`${folder}/`);

/** Every import that runs up the rooms or out of them, as "file imports 'path': why". */
function faults(files: SourceFile[]): string[] {
  const found: string[] = [];
  for (const { file, text } of files) {
    const room = roomOf(file);
    if (!ROOMS.includes(room)) {
      found.push(`${file}: outside the declared rooms`);
      continue;
    }
    for (const spec of specifiers(text)) {
      // A package, not a file of the board.
      if (!spec.startsWith('.')) continue;
      const target = path.posix.join(path.posix.dirname(file), spec.split('?')[0]);
      const fault = `${file} imports '${spec}'`;
      if (!isInside(target, WING)) {
        if (!OUTSIDE.some((folder) => isInside(target, folder))) found.push(`${fault}: outside the declared rooms`);
        continue;
      }
      const to = roomOf(target);
      if (!ROOMS.includes(to)) found.push(`${fault}: outside the declared rooms`);
      else if (ROOMS.indexOf(to) < ROOMS.indexOf(room)) found.push(`${fault}: runs up from ${room} to ${to}`);
    }
  }
  return found;
}

describe('the import walker', () => {
  const at = (room: string, text: string, name = 'a.ts'): SourceFile => ({ file: `${WING}/${room}/${name}`, text });
  const up = (room: string, spec: string, to: string) => `${WING}/${room}/a.ts imports '${spec}': runs up from ${room} to ${to}`;

  it.each([
    [
      'its own room, the rooms below, the shared parts and packages',
      at(
        'session',
        `import { b } from './b';\nimport type { C } from '../audio/capture';\nexport { wav } from '../dsp/wav';\n` +
          `import { api } from '../../api/client';\nimport React from 'react';\nimport { readFileSync } from 'node:fs';`,
      ),
      [],
    ],
    ['a query after the path', at('audio', `import url from './worklet.ts?worker&url';`), []],
    ['the table of messages', at('session', `readFileSync(new URL('../../../../protocol/voice-messages.json', import.meta.url));`), []],
    ['an import', at('dsp', `import { start } from '../session/protocol';`), [up('dsp', '../session/protocol', 'session')]],
    ['a type import', at('session', `import type { Props } from '../ui/VoicePage';`), [up('session', '../ui/VoicePage', 'ui')]],
    [
      'an import over several lines',
      at('audio', `import {\n  one,\n  two,\n} from '../speech/speakers';`),
      [up('audio', '../speech/speakers', 'speech')],
    ],
    ['a re-export', at('detectors', `export * from '../audio/voiceLog';`), [up('detectors', '../audio/voiceLog', 'audio')]],
    ['an import for its effect', at('session', `import '../ui/voice.css';`), [up('session', '../ui/voice.css', 'ui')]],
    ['a dynamic import', at('speech', `const m = await import('../session/transport');`), [up('speech', '../session/transport', 'session')]],
    [
      'a URL of a file',
      at('dsp', `const file = new URL('../detectors/testdata/a.wav', import.meta.url);`),
      [up('dsp', '../detectors/testdata/a.wav', 'detectors')],
    ],
    [
      'a folder of the board that is not shared',
      at('ui', `import { tiles } from '../../settings/choices';`),
      [`${WING}/ui/a.ts imports '../../settings/choices': outside the declared rooms`],
    ],
    [
      'a folder of the wing that is no room',
      at('ui', `import { x } from '../helpers/x';`),
      [`${WING}/ui/a.ts imports '../helpers/x': outside the declared rooms`],
    ],
    ['a file at the wing\'s root', { file: `${WING}/stray.ts`, text: '' }, [`${WING}/stray.ts: outside the declared rooms`]],
  ])('%s', (_case, file, wanted) => {
    expect(faults([file])).toEqual(wanted);
  });
});

describe('the voice wing', () => {
  it('imports only down its rooms', () => {
    const self = fileURLToPath(import.meta.url);
    const root = path.resolve(path.dirname(self), '../../..');
    // This test stands above the rooms, reading them.
    const files = readdirSync(path.join(root, WING), { recursive: true, withFileTypes: true })
      .filter((entry) => entry.isFile())
      .map((entry) => path.join(entry.parentPath, entry.name))
      .filter((file) => file !== self)
      .map((file) => ({
        file: path.relative(root, file).split(path.sep).join('/'),
        text: SOURCE.test(file) ? readFileSync(file, 'utf8') : '',
      }));
    expect(files.map((f) => f.file)).toContain(`${WING}/session/voiceSession.ts`);
    expect(faults(files)).toEqual([]);
  });
});

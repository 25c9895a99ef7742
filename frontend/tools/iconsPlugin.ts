// Renders the board's icons (page, home screen, manifest) from one SVG into
// the build with librsvg's rsvg-convert (installed by scripts/setup), so no
// generated image is kept in the tree.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import type { Plugin } from 'vite';

export const ICON_SIZES = [180, 192, 512] as const;
const RSVG_CONVERT = '/usr/bin/rsvg-convert';

function renderPng(source: string, size: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const child = spawn(
      RSVG_CONVERT,
      ['--format', 'png', '--width', String(size), '--height', String(size), '--keep-aspect-ratio', source],
      { stdio: ['ignore', 'pipe', 'pipe'], env: { PATH: '/usr/bin:/bin', LANG: 'C' } },
    );
    const out: Buffer[] = [];
    const err: Buffer[] = [];
    child.stdout.on('data', (chunk: Buffer) => out.push(chunk));
    child.stderr.on('data', (chunk: Buffer) => err.push(chunk));
    child.once('error', reject);
    child.once('close', (code) => {
      if (code === 0) resolve(Buffer.concat(out));
      else reject(new Error(`exited with ${code}: ${Buffer.concat(err).toString().trim()}`));
    });
  });
}

export function icons(source: string): Plugin {
  return {
    name: 'corvela-icons',
    apply: 'build',
    async generateBundle() {
      if (!existsSync(RSVG_CONVERT)) {
        this.error(`cannot render the icons: "${RSVG_CONVERT}" is missing — install the Debian package librsvg2-bin (scripts/setup does)`);
      }
      for (const size of ICON_SIZES) {
        let png: Buffer;
        try {
          png = await renderPng(source, size);
        } catch (error) {
          this.error(`could not render icon-${size}.png from ${source} with "${RSVG_CONVERT}": ${(error as Error).message}`);
        }
        this.emitFile({ type: 'asset', fileName: `icon-${size}.png`, source: png });
      }
    },
  };
}

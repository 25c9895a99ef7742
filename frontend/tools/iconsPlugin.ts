// Renders the board's icons (page, home screen, manifest) from one SVG into
// the build with ImageMagick, so no generated image is kept in the tree.
import { spawn } from 'node:child_process';
import type { Plugin } from 'vite';

export const ICON_SIZES = [180, 192, 512] as const;
const CONVERT = '/usr/bin/convert';

function renderPng(source: string, size: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const child = spawn(
      CONVERT,
      ['-background', 'none', '-density', '192', source, '-resize', `${size}x${size}`, '-depth', '8', 'png:-'],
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
      for (const size of ICON_SIZES) {
        let png: Buffer;
        try {
          png = await renderPng(source, size);
        } catch (error) {
          this.error(`could not render icon-${size}.png from ${source} with "${CONVERT}": ${(error as Error).message}`);
        }
        this.emitFile({ type: 'asset', fileName: `icon-${size}.png`, source: png });
      }
    },
  };
}

/// <reference types="vitest/config" />
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { icons } from './tools/iconsPlugin.ts';
import { sileroModel } from './tools/sileroModel.ts';

/** The short git revision of this checkout, shown on the Setup page; "unknown" outside a checkout. */
function buildRevision(): string {
  try {
    return execFileSync('git', ['rev-parse', '--short', 'HEAD'], {
      cwd: fileURLToPath(new URL('.', import.meta.url)),
      env: { PATH: process.env.PATH ?? '/usr/bin:/bin' },
      stdio: ['ignore', 'pipe', 'ignore'],
      encoding: 'utf8',
    }).trim();
  } catch {
    return 'unknown';
  }
}

export default defineConfig({
  plugins: [react(), icons(fileURLToPath(new URL('./icon.svg', import.meta.url))), sileroModel()],
  base: '/',
  define: { __CORVELA_BUILD__: JSON.stringify(buildRevision()) },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 2048,
  },
  worker: { format: 'es' },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    // The first render of a screen builds the UI library's styles, which takes seconds on a busy machine.
    testTimeout: 20_000,
  },
});

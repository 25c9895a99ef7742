/// <reference types="vitest/config" />
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { icons } from './tools/iconsPlugin.ts';
import { sileroModel } from './tools/sileroModel.ts';

export default defineConfig({
  plugins: [react(), icons(fileURLToPath(new URL('./icon.svg', import.meta.url))), sileroModel()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 2048,
  },
  worker: { format: 'es' },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
  },
});

import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 4096,
    // The logo stays a file of its own rather than an inline data address.
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    // One jsdom per worker, not one per file: setting up a fresh environment
    // cost most of the run. The setup file resets what a test may leave
    // behind (rendered trees, mocks, storage).
    isolate: false,
    // The page tests render whole pages in jsdom; on a machine busy with
    // builds one can take several seconds, which is load, not a fault.
    testTimeout: 30000,
  },
});

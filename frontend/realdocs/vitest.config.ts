import { defineConfig } from 'vitest/config';

// The tests on published documents: run apart from the unit tests, since they install their
// documents on first use and convert several megabytes.
export default defineConfig({
  // Beside the other caches, not in this source folder.
  cacheDir: '../node_modules/.vite-realdocs',
  test: {
    root: import.meta.dirname,
    include: ['*.test.ts'],
    environment: 'node',
    globalSetup: ['./packages.ts'],
    testTimeout: 300_000,
    hookTimeout: 600_000,
  },
});

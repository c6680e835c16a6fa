import { defineConfig } from 'vitest/config';

// The tests on published documents: run apart from the unit tests, since they install their
// documents on first use and convert several megabytes.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['*.test.ts'],
    environment: 'node',
    globalSetup: ['./packages.ts'],
    testTimeout: 300_000,
    hookTimeout: 600_000,
  },
});

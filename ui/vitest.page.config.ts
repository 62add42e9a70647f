import { defineConfig } from 'vitest/config';

// Page tests drive the built interface (dist/) in Chromium against the demo
// vendor service; they share two cores with everything else, so one file at a time.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['page-tests/**/*.page.test.ts'],
    testTimeout: 90_000,
    hookTimeout: 90_000,
    fileParallelism: false,
    maxWorkers: 1,
  },
});

import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config.ts';

// Waits are for conditions; the limits only have to outlast a loaded machine.
const inChromium = { testTimeout: 60_000, hookTimeout: 120_000, expect: { poll: { timeout: 20_000 } } };

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      maxWorkers: 4,
      projects: [
        {
          extends: true,
          test: {
            name: 'unit',
            include: ['tests/unit/*.test.ts'],
            environment: 'happy-dom',
            setupFiles: 'tests/support/unit-setup.ts',
            testTimeout: 30_000,
          },
        },
        {
          test: {
            name: 'browser',
            include: ['tests/browser/*.test.ts'],
            globalSetup: 'tests/browser/serve.ts',
            ...inChromium,
          },
        },
        { test: { name: 'backend', include: ['tests/backend/*.test.ts'], ...inChromium } },
        { test: { name: 'desktop', include: ['tests/roads/*.test.ts'], ...inChromium, testTimeout: 180_000 } },
      ],
    },
  }),
);

import { accessSync, constants } from 'node:fs';
import { delimiter, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContextOptions, type Page } from 'playwright-core';
import { afterAll, beforeAll, onTestFinished } from 'vitest';

function findChromium(): string {
  for (const directory of (process.env.PATH ?? '').split(delimiter)) {
    const path = join(directory, 'chromium');
    try {
      accessSync(path, constants.X_OK);
      return path;
    } catch {
      continue;
    }
  }
  throw new Error('chromium is not on PATH; scripts/setup.sh installs it');
}

/** Runs one Chromium for the test file; the result makes a fresh page that closes with the calling test. */
export function useChromium() {
  let browser: Browser;
  beforeAll(async () => {
    browser = await chromium.launch({ executablePath: findChromium() });
  });
  afterAll(() => browser?.close());

  return async function newPage(options: BrowserContextOptions = {}): Promise<Page> {
    const page = await browser.newPage({ viewport: { width: 1280, height: 720 }, ...options });
    onTestFinished(() => page.close());
    return page;
  };
}

export async function saveScreenshot(page: Page, name: string): Promise<void> {
  const path = fileURLToPath(new URL(`../../test-results/${name}.png`, import.meta.url));
  await page.screenshot({ path, animations: 'disabled' });
}

export const documentAttribute = (page: Page, name: string) => page.locator('html').getAttribute(name);

/** From now on, a click on another theme tab throws inside the top bar. */
export async function breakThemeTabs(page: Page, message: string): Promise<void> {
  await page.evaluate((text) => {
    const error = new Error(text);
    document.documentElement.setAttribute = document.documentElement.removeAttribute = () => {
      throw error;
    };
  }, message);
}

import type { Page } from 'playwright-core';
import { saveScreenshot } from './chromium';

/** Waits for the dashboard to be in front, with the welcome flow gone. */
export async function waitForDashboard(page: Page): Promise<void> {
  await page.locator('.app-panel--welcome').waitFor({ state: 'detached' });
  await page.locator('.app-panel--dashboard:not([aria-hidden="true"]) .dashboard').waitFor();
}

/**
 * The road through the welcome flow: Next, consent, Next, skip the migration, wait for the setup, explore first and
 * enter. With `shots`, each step is saved under that prefix.
 */
export async function walkWelcome(page: Page, { shots = '' } = {}): Promise<void> {
  const shoot = (name: string) => (shots ? saveScreenshot(page, `${shots}-${name}`) : Promise.resolve());
  await page.getByText("Now, let's begin your journey").waitFor();
  await shoot('0-introduce');
  await page.getByRole('button', { name: 'Next step' }).click();

  await page.getByRole('heading', { name: 'On privacy, and our agreement' }).waitFor();
  const agree = page.getByRole('button', { name: 'I have read and agree to the privacy & user terms' });
  await page.locator('.welcome__consent input').check();
  await shoot('1-privacy');
  await agree.click();

  await page.getByRole('heading', { name: 'Migrating from another computer?' }).waitFor();
  await shoot('2-change-machine');
  await page.getByRole('button', { name: 'This is a new machine — skip' }).click();

  await page
    .getByRole('heading', { name: 'Preparing a clean, isolated research workspace' })
    .or(page.getByRole('heading', { name: 'All set' }))
    .first()
    .waitFor();
  await shoot('3-environment');
  await page.getByRole('button', { name: 'Explore first' }).waitFor();
  await shoot('4-sign-in');
  await page.getByRole('button', { name: 'Explore first' }).click();

  await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
  await shoot('5-hello');
  await page.getByRole('button', { name: 'Enter workspace' }).click();
  await waitForDashboard(page);
}

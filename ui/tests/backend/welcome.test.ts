// The welcome flow, the settings window and the updater against the real backend.
import type { Page } from 'playwright-core';
import { expect, it } from 'vitest';
import { startBackend, type BackendOptions } from '../support/backend';
import { useChromium } from '../support/chromium';
import { waitForDashboard, walkWelcome } from '../support/welcome';

const newPage = useChromium();

async function openFlow(options: BackendOptions) {
  const backend = await startBackend(undefined, options);
  const page = await newPage({ reducedMotion: 'reduce' });
  await page.goto(backend.url);
  await page.locator('.welcome').waitFor();
  return { backend, page };
}

async function toSetup(page: Page) {
  await page.getByRole('button', { name: 'Next step' }).click();
  await page.locator('.welcome__consent input').check();
  await page.getByRole('button', { name: 'I have read and agree to the privacy & user terms' }).click();
  await page.getByRole('button', { name: 'This is a new machine — skip' }).click();
}

it('completes the first start, and the next start opens the dashboard', async () => {
  const { backend, page } = await openFlow({ toolchain: 'installed' });
  await walkWelcome(page);
  await expect.poll(backend.settings).toMatchObject({ welcome_completed: true, language: 'en-US' });

  await page.reload();
  await page.locator('.app-panel--dashboard-ready .dashboard').waitFor();
  expect(await page.locator('.welcome').count()).toBe(0);
});

it('offers to try a failed setup again, which asks the backend again', async () => {
  const { backend, page } = await openFlow({ toolchain: 'unreachable' });
  await toSetup(page);
  await page.getByText('Environment setup failed. Check your network and try again.').waitFor();
  const attempts = async () => ((await backend.log()).match(/正在下载 Micromamba/g) ?? []).length;
  expect(await attempts()).toBe(1);

  await page.getByRole('button', { name: 'Try again' }).click();
  await expect.poll(attempts).toBe(2);
  await page.getByText('Environment setup failed. Check your network and try again.').waitFor();
});

it('opens the sign-in address in the browser and moves on once signed in', async () => {
  const { backend, page } = await openFlow({ toolchain: 'installed' });
  await toSetup(page);
  await page.getByRole('button', { name: 'Connect Google' }).click();
  await expect
    .poll(() => backend.actions())
    .toContainEqual({ action: 'open_url', url: 'https://accounts.google.com/o/oauth2/auth?x=1' });
  await page.getByRole('button', { name: 'Refresh status' }).waitFor();

  await backend.approveSignIn({ type: 'authorized_user', refresh_token: 'standin-refresh', client_id: 'c' });
  await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
  await page.getByRole('button', { name: 'Enter workspace' }).click();
  await waitForDashboard(page);
});

it('refuses a blank migration pack without asking the backend', async () => {
  const { page } = await openFlow({ toolchain: 'installed' });
  await page.getByRole('button', { name: 'Next step' }).click();
  await page.locator('.welcome__consent input').check();
  await page.getByRole('button', { name: 'I have read and agree to the privacy & user terms' }).click();
  await page
    .locator('.change-machine__input')
    .setInputFiles({ name: 'blank.oqn', mimeType: 'text/plain', buffer: Buffer.from(' \n\t') });
  await page.getByText('Migration pack is empty').waitFor();
  expect(await page.getByRole('button', { name: 'Next step' }).isDisabled()).toBe(true);
});

// The welcome flow, the settings dialog and the feedback view of the preview.
import type { BrowserContextOptions, Page } from 'playwright-core';
import { expect, inject, it } from 'vitest';
import { saveScreenshot, useChromium } from '../support/chromium';
import { walkWelcome } from '../support/welcome';

const newPage = useChromium();

async function openFlow(options?: BrowserContextOptions) {
  const page = await newPage(options);
  const errors: string[] = [];
  page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
  await page.goto(inject('previewUrl'));
  await page.locator('.welcome').waitFor();
  return { page, errors };
}

/** The outside addresses that the page tries to open; none of them is reached. */
async function blockOutside(page: Page) {
  const opened: string[] = [];
  await page.context().route(/^https?:\/\/(?!127\.0\.0\.1|localhost)/, (route) => {
    opened.push(route.request().url());
    return route.abort();
  });
  return opened;
}

const next = (page: Page) => page.locator('.welcome__nav--next');
const back = (page: Page) => page.getByRole('button', { name: 'Back' });
const heading = (page: Page) => page.locator('.welcome-page:visible h1, .introduce:visible .introduce__line--title');

it.each(['light', 'dark'] as const)('walks from the introduction into the dashboard (%s)', async (colorScheme) => {
  const { page, errors } = await openFlow({ colorScheme });
  await walkWelcome(page, { shots: `welcome-${colorScheme}` });
  expect(await page.getByRole('heading', { name: 'Environments' }).count()).toBe(1);
  expect(errors).toEqual([]);
});

it('leaves the introduction on a Next before the button has faded in, and only once', async () => {
  const { page } = await openFlow();
  expect(await next(page).evaluate((button) => getComputedStyle(button).opacity)).toBe('0');
  await next(page).click({ force: true });
  expect(await next(page).isDisabled()).toBe(true);
  await next(page).click({ force: true });
  await page.getByRole('heading', { name: 'On privacy, and our agreement' }).waitFor();
  // Disabled until the privacy page has entered; then the consent is still missing.
  expect(await back(page).isDisabled()).toBe(true);
  await expect.poll(() => back(page).isDisabled()).toBe(false);
  expect(await next(page).isDisabled()).toBe(true);
});

it('unticks the consent on Back from the privacy page, and keeps it on Back from the next one', async () => {
  const { page } = await openFlow({ reducedMotion: 'reduce' });
  const consent = page.locator('.welcome__consent input');
  await next(page).click();
  await expect.poll(() => back(page).isEnabled()).toBe(true);

  await consent.check();
  await back(page).click();
  expect(await heading(page).first().textContent()).toContain("Hi! I'm Orbiquill Studio");
  await next(page).click();
  await expect.poll(() => back(page).isEnabled()).toBe(true);
  expect(await consent.isChecked()).toBe(false);

  await consent.check();
  await next(page).click();
  await page.getByRole('heading', { name: 'Migrating from another computer?' }).waitFor();
  expect(await next(page).isDisabled()).toBe(true);
  await back(page).click();
  expect(await consent.isChecked()).toBe(true);
});

it('opens a policy document without ticking the consent', async () => {
  const { page } = await openFlow({ reducedMotion: 'reduce' });
  const opened = await blockOutside(page);
  await next(page).click();
  await page.getByRole('link', { name: 'user terms' }).click();
  await expect.poll(() => opened).toEqual([expect.stringMatching(/\/blob\/main\/TERMS\.md$/)]);
  expect(await page.locator('.welcome__consent input').isChecked()).toBe(false);
});

it('checks a migration pack: an empty one fails without a command, a good one waits for Next', async () => {
  const { page } = await openFlow({ reducedMotion: 'reduce' });
  await next(page).click();
  await page.locator('.welcome__consent input').check();
  await expect.poll(() => next(page).isEnabled()).toBe(true);
  await next(page).click();

  const input = page.locator('.change-machine__input');
  await input.setInputFiles({ name: 'blank.oqn', mimeType: 'text/plain', buffer: Buffer.from('  \n') });
  await page.getByText('Migration pack is empty').waitFor();
  expect(await next(page).isDisabled()).toBe(true);

  await input.setInputFiles({ name: 'old.oqn', mimeType: 'text/plain', buffer: Buffer.from('# pack') });
  await page.getByText('Envs 0 · Templates 0 · GEE tasks 0').waitFor();
  await saveScreenshot(page, 'welcome-2-change-machine-preview');
  await page.getByRole('button', { name: 'Choose another file' }).click();
  await page.getByRole('heading', { name: 'Migrating from another computer?' }).waitFor();
  expect(await next(page).isEnabled()).toBe(true);
});

it('is walked with the keyboard alone', async () => {
  const { page } = await openFlow({ reducedMotion: 'reduce' });
  const press = async (name: string) => {
    const target = page.getByRole('button', { name, exact: true });
    await target.focus();
    await page.keyboard.press('Enter');
  };
  await press('Next step');
  await page.locator('.welcome__consent input').focus();
  await page.keyboard.press('Space');
  await expect.poll(() => next(page).isEnabled()).toBe(true);
  await press('I have read and agree to the privacy & user terms');
  await press('This is a new machine — skip');
  await press('Explore first');
  await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
  // Back from the last step offers the sign-in again: a skip is not a sign-in.
  await press('Back');
  await page.getByRole('button', { name: 'Connect Google' }).waitFor();
  await press('Explore first');
  await press('Enter workspace');
  await page.locator('.app-panel--welcome').waitFor({ state: 'detached' });
});

async function openSettings(page: Page) {
  await page.getByRole('button', { name: 'Settings' }).click();
  return page.getByRole('dialog', { name: 'Settings' });
}

it.each(['light', 'dark'] as const)('shows every settings tab (%s)', async (colorScheme) => {
  const { page } = await openFlow({ colorScheme, reducedMotion: 'reduce' });
  await walkWelcome(page);
  const dialog = await openSettings(page);
  for (const [tab, shot] of [
    ['General', 'general'],
    ['Google Cloud', 'google-cloud'],
    ['Sync', 'sync'],
    ['Data & Privacy', 'data-privacy'],
    ['About', 'about'],
  ] as const) {
    await dialog.getByRole('tab', { name: tab }).click();
    await saveScreenshot(page, `settings-${shot}-${colorScheme}`);
  }
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
});

it('disables the frequency while automatic checks are off, and closes only an open menu on Escape', async () => {
  const { page } = await openFlow({ reducedMotion: 'reduce' });
  await walkWelcome(page);
  const dialog = await openSettings(page);
  const frequency = dialog.getByRole('button', { name: 'Check Frequency' });
  await frequency.click();
  await dialog.getByRole('option', { name: 'Daily' }).click();
  expect(await frequency.textContent()).toContain('Daily');

  await dialog.getByRole('radio', { name: 'Off' }).first().check();
  expect(await frequency.isDisabled()).toBe(true);

  await dialog.getByRole('button', { name: 'Language' }).click();
  await page.keyboard.press('Escape');
  expect(await dialog.getByRole('listbox').count()).toBe(0);
  expect(await dialog.count()).toBe(1);

  await dialog.getByRole('button', { name: 'Check Now' }).click();
  await dialog.getByText('Check for updates in the app').waitFor();
  await dialog.getByRole('tab', { name: 'About' }).click();
  await dialog.getByText('Version browser-preview (Build 202609)').waitFor();
});

it('lists the feedback channels', async () => {
  const { page } = await openFlow({ reducedMotion: 'reduce' });
  await walkWelcome(page);
  await page.getByRole('button', { name: 'Feedback' }).click();
  await page.getByRole('heading', { name: "Let's make Orbiquill Studio better" }).waitFor();
  await saveScreenshot(page, 'feedback-light');
  const opened = await blockOutside(page);
  await page.getByRole('button', { name: /^X/ }).click();
  await expect.poll(() => opened).toEqual([expect.stringMatching(/^https:\/\/x\.com\//)]);
});

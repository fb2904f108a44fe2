// The embedded interface against the real backend.
import type { Page } from 'playwright-core';
import { expect, it } from 'vitest';
import { startBackend } from '../support/backend';
import { breakThemeTabs, documentAttribute, saveScreenshot, useChromium } from '../support/chromium';
import { walkWelcome } from '../support/welcome';

const newPage = useChromium();
const stored = { theme: 'light', language: 'en-US', welcome_completed: true };

/** `prepare` runs in the page before any of its scripts. */
async function openDashboard(settings?: object, prepare = () => {}) {
  const backend = await startBackend(settings);
  const page = await newPage();
  await page.addInitScript(prepare);
  await page.goto(backend.url);
  await page.locator('.app-panel--dashboard-ready .dashboard').waitFor();
  return { backend, page };
}

/** Subscribes like another part of the page would; the result gives the payloads so far. */
async function recordEvents(page: Page, event: string) {
  const payloads = await page.evaluateHandle(async (name) => {
    const seen: unknown[] = [];
    window.__ORBIQUILL_TRANSPORT__!.onEvent((delivered, payload) => delivered === name && seen.push(payload));
    await window.__ORBIQUILL_TRANSPORT__!.invoke('plugin:event|listen', { event: name });
    return seen;
  }, event);
  return () => payloads.jsonValue();
}

it('draws its first frame in the stored theme and language', async () => {
  const { page } = await openDashboard({ ...stored, theme: 'dark', language: 'zh-HK' }, () => {
    new MutationObserver((_, observer) => {
      const title = document.querySelector('.top-bar-title')?.textContent;
      if (!title) return;
      observer.disconnect();
      const { lang, dataset } = document.documentElement;
      const background = getComputedStyle(document.body).backgroundColor;
      sessionStorage.firstFrame = JSON.stringify({ title, lang, background, ...dataset });
    }).observe(document, { childList: true, subtree: true });
  });
  expect(await page.evaluate(() => JSON.parse(sessionStorage.firstFrame))).toEqual({
    title: '環境列表',
    lang: 'zh-HK',
    background: 'rgb(20, 20, 22)',
    theme: 'dark',
    os: 'linux',
  });
  await saveScreenshot(page, 'backend-dashboard');
});

it('saves and announces a chosen theme, from the very first start', async () => {
  const backend = await startBackend(undefined, { toolchain: 'installed' });
  const page = await newPage({ reducedMotion: 'reduce' });
  await page.goto(backend.url);
  await walkWelcome(page);
  const announced = await recordEvents(page, 'app-theme-changed');
  await page.getByRole('tab', { name: 'Dark' }).click();

  // Once by the backend and once by the top bar.
  const payload = { preference: 'dark', systemTheme: 'light', resolvedTheme: 'dark' };
  await expect.poll(announced).toEqual([payload, payload]);
  await expect.poll(backend.settings).toMatchObject({ theme: 'dark', welcome_completed: true });
});

it('keeps the settings window in step, and knows when it closes', async () => {
  const { backend, page } = await openDashboard(stored);
  const [settingsPage] = await Promise.all([
    page.waitForEvent('popup'),
    page.getByRole('button', { name: 'Settings' }).click(),
  ]);
  await settingsPage.locator('.app-viewport--settings > :nth-child(2)').waitFor();
  // Answered after the subscriptions that the window made at its start.
  await recordEvents(settingsPage, 'app-language-changed');

  await page.getByRole('button', { name: 'Language' }).click();
  await page.getByRole('option', { name: 'Français' }).click();
  await expect.poll(() => documentAttribute(settingsPage, 'lang')).toBe('fr-FR');
  expect(await backend.settings()).toMatchObject({ language: 'fr-FR' });

  const marked = page.locator('.nav-item--settings.active');
  await marked.waitFor();
  await settingsPage.close();
  await marked.waitFor({ state: 'detached' });
});

it("writes a component's error to the backend log", async () => {
  const { backend, page } = await openDashboard(stored);
  await breakThemeTabs(page, 'broken on purpose');
  await page.getByRole('tab', { name: 'Dark' }).click();

  await page.getByRole('alert', { name: 'Orbiquill Studio ran into a small hiccup' }).waitFor();
  await expect.poll(backend.log).toMatch(/\[frontend\].*vue.*Error: broken on purpose/);
});

it('treats a command that the backend does not know like any failed one', async () => {
  const { backend, page } = await openDashboard(stored, () => {
    const { send } = WebSocket.prototype;
    WebSocket.prototype.send = function (message) {
      send.call(this, String(message).replace('"scan_disks_cmd"', '"no_such_cmd"'));
    };
  });
  await expect.poll(backend.log).toMatch(/\[frontend\].*invoke.*Command no_such_cmd not found/);
  await page.getByText('No disk detected').waitFor();
  await expect.poll(() => page.getByRole('button', { name: 'Rescan disks and GPUs' }).isEnabled()).toBe(true);
  expect(await page.getByRole('alert').count()).toBe(0);
});

it('moves and controls its frameless window', async () => {
  const { backend, page } = await openDashboard(stored);
  await page.getByRole('heading', { name: 'Environments' }).click();
  await page.getByRole('button', { name: 'Templates' }).click();
  await page.getByRole('button', { name: 'Minimize' }).click();
  await page.getByRole('button', { name: 'Maximize' }).click();
  await page.getByRole('button', { name: 'Restore' }).waitFor();

  const requested = () => backend.actions().map(({ action }) => action);
  await expect.poll(() => requested().slice(-3)).toEqual(['start_dragging', 'minimize', 'toggle_maximize']);
  expect(requested().filter((action) => action === 'start_dragging')).toHaveLength(1);
});

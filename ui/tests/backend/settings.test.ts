// The settings window, the update toast and the feedback view against the real backend.
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { expect, it, onTestFinished } from 'vitest';
import { startBackend, type BackendOptions } from '../support/backend';
import { useChromium } from '../support/chromium';
import { startUpdateServer } from '../support/update-server';

const newPage = useChromium();
// No automatic check, so that only the one asked for is made.
const stored = { theme: 'light', language: 'en-US', welcome_completed: true, auto_check_update: false };

async function openDashboard(options: BackendOptions = {}) {
  const backend = await startBackend(stored, options);
  const page = await newPage({ reducedMotion: 'reduce' });
  await page.goto(backend.url);
  await page.locator('.app-panel--dashboard-ready .dashboard').waitFor();
  return { backend, page };
}

async function openSettings(page: Page) {
  const [settings] = await Promise.all([
    page.waitForEvent('popup'),
    page.getByRole('button', { name: 'Settings' }).click(),
  ]);
  await settings.getByRole('tab', { name: 'General' }).waitFor();
  return settings;
}

const toastOf = (page: Page) => page.getByRole('dialog', { name: /is available\. Install now\?/ });

it('checks for updates on request and offers one in the main window', async () => {
  const server = await startUpdateServer('0.5.0');
  const { page } = await openDashboard({ env: server.env });
  const settings = await openSettings(page);

  await settings.getByRole('button', { name: 'Check Now' }).click();
  await settings.getByText('Update 0.5.0 available').waitFor();
  await toastOf(page).getByText('Orbiquill Studio 0.5.0 is available. Install now?').waitFor();
  expect(server.requests.filter((path) => path.endsWith('latest.json'))).toHaveLength(1);

  // The build tree is no install of the user's own: nothing is downloaded.
  await toastOf(page).getByRole('button', { name: 'Install' }).click();
  await toastOf(page)
    .getByText('This copy is managed by your system. Install the update with your package manager.')
    .waitFor();
  expect(server.requests.filter((path) => path.endsWith('.tar.gz'))).toEqual([]);
});

it.each([
  ['the running version', async () => (await startUpdateServer('0.4.0-beta.1')).env, "You're up to date"],
  [
    'an endpoint that does not answer',
    async () => ({ ORBIQUILL_UPDATE_URL: 'http://127.0.0.1:9/Orbiquill_Beta/latest.json' }),
    'Update check failed',
  ],
])('tells when a check finds %s', async (_, env, text) => {
  const { page } = await openDashboard({ env: await env() });
  const settings = await openSettings(page);
  await settings.getByRole('button', { name: 'Check Now' }).click();
  await settings.getByText(text).waitFor();
  expect(await toastOf(page).count()).toBe(0);
});

it('installs into a marked install of its own and restarts', async () => {
  const server = await startUpdateServer('0.5.0');
  const prefix = await mkdtemp(join(tmpdir(), 'orbiquill-prefix-'));
  onTestFinished(() => rm(prefix, { recursive: true }));
  const { backend, page } = await openDashboard({ env: server.env, installedIn: { prefix, files: [] } });
  const settings = await openSettings(page);
  await settings.getByRole('button', { name: 'Check Now' }).click();
  await toastOf(page).getByRole('button', { name: 'Install' }).click();

  await expect.poll(() => backend.actions()).toContainEqual({ action: 'restart' });
  expect(await readFile(join(prefix, 'share/doc/orbiquill/NEWS'), 'utf8')).toBe('Orbiquill 0.5.0\n');
  expect(JSON.parse(await readFile(join(prefix, 'share/com.ortwell.orbiquill/install.json'), 'utf8'))).toEqual({
    files: ['share/doc/orbiquill/NEWS'],
  });
});

it('keeps one settings window, in step with the main one', async () => {
  const { backend, page } = await openDashboard();
  const settings = await openSettings(page);
  await page.getByRole('button', { name: 'Settings' }).click();
  await expect.poll(() => backend.actions()).toContainEqual({ action: 'set_focus', window: 'settings' });
  expect(page.context().pages()).toHaveLength(2);

  await settings.getByRole('radio', { name: 'Off' }).first().check();
  expect(await settings.getByRole('button', { name: 'Check Frequency' }).isDisabled()).toBe(true);
  await expect.poll(backend.settings).toMatchObject({ auto_check_update: false });

  await settings.getByRole('button', { name: 'Language' }).click();
  await settings.getByRole('option', { name: 'Français' }).click();
  await page.getByRole('button', { name: 'Environnements', exact: true }).waitFor();

  await settings.getByRole('tab', { name: 'À propos' }).click();
  await settings.getByText('Version 0.4.0-beta.1 (build 202609)').waitFor();
});

it('reads the version in the About footer and exports the logs into Downloads', async () => {
  const { backend, page } = await openDashboard();
  const settings = await openSettings(page);
  await settings.getByRole('tab', { name: 'About' }).click();
  await settings.getByText('Version 0.4.0-beta.1 (Build 202609)').waitFor();

  await settings.getByRole('tab', { name: 'Data & Privacy' }).click();
  await settings.getByRole('button', { name: 'Export', exact: true }).click();
  await settings.getByText('Exported to your Downloads folder').waitFor();
  expect(await readdir(join(backend.home, 'Downloads'))).toEqual([expect.stringMatching(/^Orbiquill-logs-\d+\.zip$/)]);
});

it('opens a mail to the maker, without a subject, from the feedback view', async () => {
  const { backend, page } = await openDashboard();
  await page.getByRole('button', { name: 'Feedback' }).click();
  await page.getByRole('button', { name: /^Email/ }).click();
  await expect
    .poll(() => backend.actions().filter(({ action }) => action === 'open_url'))
    .toEqual([{ action: 'open_url', url: expect.stringMatching(/^mailto:[^?]+$/) }]);
});

// The Environments view against the real backend, on a fixture volume with the stand-in micromamba.
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { expect, it } from 'vitest';
import { startBackend } from '../support/backend';
import { saveScreenshot, useChromium } from '../support/chromium';
import { fixtureVolume, standinCalls } from '../support/fixture-volume';

const newPage = useChromium();
const stored = { theme: 'light', language: 'en-US', welcome_completed: true };

/** Records the commands that the page sends, and which passing states were ever shown. */
function watchPage(): void {
  const sent: string[] = [];
  const { send } = WebSocket.prototype;
  WebSocket.prototype.send = function (message) {
    const text = String(message);
    const command = /"command":"([a-z_]+)"/.exec(text.slice(text.indexOf(' ')))?.[1];
    if (command) sent.push(command);
    send.call(this, message);
  };
  Object.assign(window, { sentCommands: sent });
  new MutationObserver(() => {
    if (document.querySelector('.conda-env__scanning')) sessionStorage.scanningShown = 'yes';
    if (document.querySelector('.conda-env__empty')) sessionStorage.emptyShown = 'yes';
    const overlay = document.querySelector('.conda-env-overlay');
    if (overlay) sessionStorage.overlayText = overlay.textContent;
    const deleting = document.querySelector('.conda-env-item--deleting');
    if (deleting?.querySelector('[role=progressbar]')) sessionStorage.deletingText = deleting.textContent;
  }).observe(document, { childList: true, subtree: true, characterData: true });
}

/** `variables` steer the stand-ins of this backend only. */
async function openDashboard(variables: Record<string, string> = {}) {
  // A task of the stand-in would end before the view follows it, which it starts to do once the command answered.
  const slow = { ORBIQUILL_STANDIN_MICROMAMBA: 'slow' };
  const prepare = async (home: string) => ({ ...(await fixtureVolume(home)), ...slow, ...variables });
  const backend = await startBackend(stored, { prepare });
  const page = await newPage();
  await page.addInitScript(watchPage);
  await page.goto(backend.url);
  await page.locator('.app-panel--dashboard-ready .dashboard').waitFor();
  return { backend, page };
}

/** The environment commands sent so far. */
const condaCommands = (page: Page) =>
  page.evaluate(() =>
    (window as unknown as { sentCommands: string[] }).sentCommands.filter(
      (name) => /conda/.test(name) && !/template/.test(name),
    ),
  );
const row = (page: Page, name: string) =>
  page.locator('.conda-env-item:not(.conda-env-item--creating)', { hasText: name });

async function createEnvironment(page: Page, name: string): Promise<void> {
  await page.getByRole('button', { name: 'Add environment' }).click();
  await page.getByLabel('Environment name').fill(name);
  await page.getByRole('button', { name: 'Confirm' }).click();
  await page.locator('.conda-env-item--creating', { hasText: `${name}Creating…` }).waitFor();
  await page.locator('.conda-env-item--creating [role=progressbar]').waitFor();
  await row(page, name)
    .locator('.conda-env-item__path', { hasText: `/envs/${name}/` })
    .waitFor();
}

it('scans an uncached volume, creates an environment, and then shows the cache at once', async () => {
  const { page } = await openDashboard();
  await page
    .getByText('No Conda environments found. Orbiquill Studio is ready — click to add an environment')
    .waitFor();
  expect(await page.evaluate(() => sessionStorage.scanningShown)).toBe('yes');
  expect(await condaCommands(page)).toContain('scan_conda_environments_cmd');

  await createEnvironment(page, 'geo');
  expect(await condaCommands(page)).toContain('create_conda_environment_cmd');
  expect(await condaCommands(page)).not.toContain('create_conda_and_env_cmd');
  await saveScreenshot(page, 'backend-environments');

  // With the cache, the view says that it is loading until the list comes, never that there is nothing, and scans
  // nothing.
  await page.evaluate(() => sessionStorage.removeItem('emptyShown'));
  await page.reload();
  await row(page, 'geo').waitFor();
  expect(await page.evaluate(() => sessionStorage.emptyShown)).toBeUndefined();
  await expect.poll(() => condaCommands(page)).toEqual(['load_conda_env_cache_cmd', 'detect_activated_conda_cmd']);
});

it('removes a creation that is cancelled', async () => {
  // micromamba never ends, so the creation is stopped while it runs.
  const { page } = await openDashboard({ ORBIQUILL_STANDIN_MICROMAMBA: 'hang' });
  await page.getByText('No Conda environments found.').waitFor();
  await page.getByRole('button', { name: 'Add environment' }).click();
  await page.getByLabel('Environment name').fill('slow');
  await page.getByRole('button', { name: 'Confirm' }).click();
  const creating = page.locator('.conda-env-item--creating');
  await creating.waitFor();
  await page.getByRole('button', { name: 'Cancel creation' }).click();
  await creating.waitFor({ state: 'detached' });
  expect(await row(page, 'slow').count()).toBe(0);
  expect(await condaCommands(page)).toContain('revalidate_conda_env_cache_cmd');
});

it('edits packages, explains a failed edit, exports, activates and deletes', async () => {
  const { backend, page } = await openDashboard();
  await page.getByText('No Conda environments found.').waitFor();
  await createEnvironment(page, 'geo');

  await row(page, 'geo').click();
  await page.getByRole('heading', { name: 'geo' }).waitFor();
  await page.getByRole('button', { name: 'Add packages' }).click();
  await page.getByRole('combobox').fill('xarray');
  await page
    .getByRole('option', { name: /xarray/ })
    .first()
    .waitFor();
  await page.keyboard.press('Enter');
  await page.getByRole('button', { name: 'Confirm' }).click();
  await page.locator('.conda-env-item--installing', { hasText: 'Editing packages…' }).waitFor();
  await page.locator('.right-pane td', { hasText: /^xarray$/ }).waitFor();

  // forge3d comes from PyPI, whose index the fixture leaves unreachable.
  await page.getByRole('button', { name: 'Add packages' }).click();
  await page.getByRole('combobox').fill('forge3d');
  await page
    .getByRole('option', { name: /forge3d/ })
    .first()
    .waitFor();
  await page.keyboard.press('Enter');
  await page.getByRole('button', { name: 'Confirm' }).click();
  await page.getByRole('dialog', { name: 'Couldn’t edit packages' }).waitFor();
  await saveScreenshot(page, 'backend-edit-failed');
  await page.getByRole('button', { name: 'OK', exact: true }).click();

  await row(page, 'geo').getByRole('button', { name: 'Environment actions' }).click();
  await page.getByRole('menuitem', { name: 'Export' }).click();
  const downloads = join(backend.home, 'Downloads');
  await expect.poll(() => readdir(downloads).catch(() => [])).toEqual(['geo.environment.yml']);

  await row(page, 'geo').getByRole('button', { name: 'activate', exact: true }).click();
  const terminals = async () => (await standinCalls(backend.home)).filter(({ tool }) => tool === 'x-terminal-emulator');
  await expect.poll(async () => (await terminals()).length).toBe(1);
  await row(page, 'geo').getByRole('button', { name: 'activated', exact: true }).waitFor();
  expect(await page.evaluate(() => sessionStorage.overlayText)).toBe('Switching environment…');

  await row(page, 'geo').getByRole('button', { name: 'Environment actions' }).click();
  await page.getByRole('menuitem', { name: 'Delete' }).click();
  await page
    .getByText('All local configuration and dependencies in “geo” will be permanently removed. This cannot be undone.')
    .waitFor();
  await page.locator('.confirm-modal').getByRole('button', { name: 'Delete' }).click();
  await row(page, 'geo').waitFor({ state: 'detached' });
  expect(await page.evaluate(() => sessionStorage.deletingText)).toContain('geoDeleting…');
  await page.getByText('Select an environment to view details').waitFor();
});

it('imports the file that an export wrote, and refuses a blank one without a command', async () => {
  const first = await openDashboard();
  await first.page.getByText('No Conda environments found.').waitFor();
  await createEnvironment(first.page, 'geo');
  await row(first.page, 'geo').getByRole('button', { name: 'Environment actions' }).click();
  await first.page.getByRole('menuitem', { name: 'Export' }).click();
  const exported = join(first.backend.home, 'Downloads/geo.environment.yml');
  await expect.poll(() => readFile(exported, 'utf8').catch(() => '')).toContain('name: geo');

  const { page } = await openDashboard();
  await page.getByText('No Conda environments found.').waitFor();
  const input = page.locator('.conda-env-import-input');
  await input.setInputFiles({ name: 'blank.yml', mimeType: 'text/yaml', buffer: Buffer.from(' \n\n') });
  const failed = page.getByRole('alert').filter({ hasText: 'Import failed. Please check the file contents.' });
  await failed.waitFor();
  expect(await condaCommands(page)).not.toContain('parse_conda_environment_yml_cmd');
  await failed.click();
  await failed.waitFor({ state: 'detached' });

  await input.setInputFiles(exported);
  await row(page, 'geo').locator('.conda-env-item__path', { hasText: '/envs/geo/' }).waitFor();
  expect(await condaCommands(page)).toContain('import_conda_environment_cmd');
});

// The Templates view, its dialog and the package search against the real backend.
import { mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { expect, it, onTestFinished } from 'vitest';
import { startBackend } from '../support/backend';
import { saveScreenshot, useChromium } from '../support/chromium';

const newPage = useChromium();
const stored = { theme: 'light', language: 'en-US', welcome_completed: true };
const presetNames = ['Basic geospatial analysis', 'Climate, ocean & fluid science', 'Remote sensing AI & spatial ML'];

async function openTemplates(options: Parameters<typeof startBackend>[1] = {}) {
  const backend = await startBackend(stored, options);
  const page = await newPage({ reducedMotion: 'reduce' });
  // Records the commands that the page sends.
  await page.addInitScript(() => {
    const { send } = WebSocket.prototype;
    const sent: string[] = ((window as { sentMessages?: string[] }).sentMessages = []);
    WebSocket.prototype.send = function (message) {
      sent.push(String(message));
      send.call(this, message);
    };
  });
  await page.goto(backend.url);
  await page.locator('.app-panel--dashboard-ready .dashboard').waitFor();
  await page.getByRole('button', { name: 'Templates', exact: true }).click();
  return { backend, page };
}

const sentCount = (page: Page, command: string) =>
  page.evaluate(
    (name) => (window as { sentMessages?: string[] }).sentMessages!.filter((one) => one.includes(`"${name}"`)).length,
    command,
  );

const rowNames = (page: Page) => page.locator('.template-card__name').allInnerTexts();

async function menuItems(page: Page, row: string) {
  await page.getByRole('button', { name: `More actions: ${row}` }).click();
  const items = await page.getByRole('menuitem').allInnerTexts();
  await page.keyboard.press('Escape');
  return items;
}

/** Chooses a file in the Import button's picker. */
async function importFile(page: Page, path: string) {
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    page.getByRole('button', { name: 'Import', exact: true }).click(),
  ]);
  await chooser.setFiles(path);
}

it('lists the presets of a fresh profile in the chosen language, each with Export only', async () => {
  const { page } = await openTemplates();
  await expect.poll(() => rowNames(page)).toEqual(presetNames);
  for (const name of presetNames) expect(await menuItems(page, name)).toEqual(['Export']);

  await page.getByRole('heading', { name: presetNames[0] }).click();
  await page.locator('.right-pane').getByRole('cell', { name: 'gdal', exact: true }).waitFor();
  await page.getByRole('button', { name: 'Language' }).click();
  await page.getByRole('option', { name: 'Français' }).click();
  await expect
    .poll(() => rowNames(page))
    .toEqual(['Analyse géospatiale de base', 'Climat, océan et fluides', 'IA de télédétection et ML spatial']);
  await page.locator('.right-pane').getByRole('heading', { name: 'Analyse géospatiale de base' }).waitFor();
  await saveScreenshot(page, 'backend-templates-fr');
});

it('creates, edits, exports, imports and deletes a template', async () => {
  const { backend, page } = await openTemplates({ micromamba: true });
  await expect.poll(() => rowNames(page)).toEqual(presetNames);

  await page.getByRole('button', { name: 'Add template' }).click();
  await page.getByRole('textbox', { name: 'Template name' }).fill('x');
  await page.getByRole('textbox', { name: 'Description' }).fill('Vector work');
  const search = page.getByRole('combobox', { name: 'Package' });
  for (const name of ['gdal', 'numpy']) {
    await search.fill(name);
    await search.press('Enter');
  }
  await page.getByRole('button', { name: 'Confirm' }).click();
  await expect.poll(() => rowNames(page)).toEqual([...presetNames, 'x']);
  const pane = page.locator('.right-pane');
  await pane.getByRole('heading', { name: 'x' }).waitFor();
  expect(await pane.locator('tbody td:first-child').allInnerTexts()).toEqual(['gdal', 'numpy']);

  expect(await menuItems(page, 'x')).toEqual(['Export', 'Edit', 'Delete']);
  await page.getByRole('button', { name: 'More actions: x' }).click();
  await page.getByRole('menuitem', { name: 'Edit' }).click();
  await page.getByRole('textbox', { name: 'Template name' }).fill('y');
  await page.getByRole('button', { name: 'Save' }).click();
  await expect.poll(() => rowNames(page)).toEqual([...presetNames, 'y']);

  await page.getByRole('button', { name: 'More actions: y' }).click();
  await page.getByRole('menuitem', { name: 'Export' }).click();
  const exported = join(backend.home, 'Downloads', 'y.oqt');
  await expect.poll(() => readdir(join(backend.home, 'Downloads')).catch(() => [])).toEqual(['y.oqt']);
  expect(await readFile(exported, 'utf8')).toContain('numpy');

  await importFile(page, exported);
  await expect.poll(() => rowNames(page)).toHaveLength(5);
  // The imported copy keeps the name and comes last, selected.
  await expect.poll(() => page.locator('.template-card').nth(4).getAttribute('class')).toContain('--selected');
  expect(await rowNames(page)).toEqual([...presetNames, 'y', 'y']);

  await page.getByRole('button', { name: 'More actions: y' }).last().click();
  await page.getByRole('menuitem', { name: 'Delete' }).click();
  await page.getByText('Delete template “y”? This cannot be undone.').waitFor();
  await page.getByRole('button', { name: 'Delete', exact: true }).click();
  await pane.getByText('Select a template to view packages').waitFor();
  expect(await rowNames(page)).toEqual([...presetNames, 'y']);
});

it('refuses an empty file without a command, and one that the backend refuses', async () => {
  const { backend, page } = await openTemplates({
    files: { 'empty.oqt': ' \n', 'foreign.oqt': 'name: not ours\n' },
  });
  await expect.poll(() => rowNames(page)).toEqual(presetNames);
  for (const [file, message, parsed] of [
    ['empty.oqt', 'Failed to import template', 0],
    ['foreign.oqt', 'Import failed. Please check the file contents.', 1],
  ] as const) {
    await importFile(page, join(backend.home, file));
    const overlay = page.getByRole('alertdialog', { name: message });
    await overlay.waitFor();
    expect(await sentCount(page, 'parse_conda_template_oqt_cmd')).toBe(parsed);
    await overlay.click();
    await overlay.waitFor({ state: 'detached' });
  }
  expect(await sentCount(page, 'import_conda_template_cmd')).toBe(0);
  expect(await rowNames(page)).toEqual(presetNames);
});

// An exported file is the surest input: made in a first profile, with a folder of its own for the copies.
async function exportedTemplate(): Promise<{ text: string; folder: string }> {
  const first = await openTemplates();
  await first.page.getByRole('button', { name: `More actions: ${presetNames[1]}` }).click();
  await first.page.getByRole('menuitem', { name: 'Export' }).click();
  const downloads = join(first.backend.home, 'Downloads');
  await expect.poll(() => readdir(downloads).catch(() => [])).toEqual(['Climate_ocean_fluid_science.oqt']);
  const text = await readFile(join(downloads, 'Climate_ocean_fluid_science.oqt'), 'utf8');
  const folder = await mkdtemp(join(tmpdir(), 'orbiquill-oqt-'));
  onTestFinished(() => rm(folder, { recursive: true }));
  return { text, folder };
}

it('imports a template file opened with the application, at start and when a second launch hands it over', async () => {
  const { text, folder } = await exportedTemplate();
  const [atStart, handedOver] = ['a.oqt', 'b.oqt'].map((name) => join(folder, name));
  await writeFile(atStart!, text);
  await writeFile(handedOver!, text);

  const backend = await startBackend(stored, { args: [atStart!] });
  const page = await newPage({ reducedMotion: 'reduce' });
  await page.goto(backend.url);
  const title = page.locator('.top-bar-title');
  await expect.poll(() => rowNames(page)).toEqual([...presetNames, presetNames[1]]);
  expect(await title.innerText()).toBe('Templates');

  // What the backend announces when a second launch hands its files over.
  await page.getByRole('button', { name: 'Environments', exact: true }).click();
  await page.evaluate(
    (paths) =>
      window.__ORBIQUILL_TRANSPORT__!.invoke('plugin:event|emit', { event: 'orbiquill-open-oqt', payload: { paths } }),
    [handedOver],
  );
  await expect.poll(() => rowNames(page)).toHaveLength(5);
  expect(await title.innerText()).toBe('Templates');
  await expect.poll(() => page.locator('.template-card').nth(4).getAttribute('class')).toContain('--selected');
});

it('imports the good files of several opened at once, and names the broken one until the user dismisses it', async () => {
  const { text, folder } = await exportedTemplate();
  const [alpha, broken, bravo] = ['Alpha.oqt', 'broken.oqt', 'Bravo.oqt'].map((name) => join(folder, name));
  await writeFile(alpha!, text);
  await writeFile(broken!, text.slice(0, text.length / 2));
  await writeFile(bravo!, text);

  const backend = await startBackend(stored, { args: [alpha!, broken!, bravo!] });
  const page = await newPage({ reducedMotion: 'reduce' });
  await page.goto(backend.url);
  await expect.poll(() => rowNames(page)).toEqual([...presetNames, presetNames[1], presetNames[1]]);
  const failure = page.getByRole('alertdialog', { name: 'Import failed. Please check the file contents.' });
  expect(await failure.locator('li').allInnerTexts()).toEqual([
    'broken.oqt\nImport failed. Please check the file contents.',
  ]);
  await failure.getByRole('button', { name: 'Close' }).click();
  await failure.waitFor({ state: 'detached' });
});

it('searches the curated catalogue at once and conda-forge through the stand-in shortly after', async () => {
  const { page } = await openTemplates({ micromamba: true });
  await page.getByRole('button', { name: 'Add template' }).click();
  const search = page.getByRole('combobox', { name: 'Package' });
  await search.fill('gda');
  const typed = Date.now();
  const options = page.getByRole('option');
  expect(await options.allInnerTexts()).toEqual(['gdal\nCurated']);
  await expect.poll(() => options.allInnerTexts()).toEqual(['gda\nUncategorized', 'gdal\nCurated']);
  expect(Date.now() - typed).toBeGreaterThanOrEqual(320);
  await saveScreenshot(page, 'backend-template-search');
});

it('keeps the curated packages when the conda-forge search fails', async () => {
  const { page } = await openTemplates({ micromamba: true, env: { ORBIQUILL_STANDIN_MICROMAMBA: 'fail' } });
  await page.getByRole('button', { name: 'Add template' }).click();
  await page.getByRole('combobox', { name: 'Package' }).fill('gda');
  await page.getByText('Could not reach conda-forge; showing curated packages only').waitFor();
  expect(await page.getByRole('option').allInnerTexts()).toEqual(['gdal\nCurated']);
});

// The Environments view, its dialogs and the right pane in Chromium, over a scripted host and in the preview.
import type { Page } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { saveScreenshot, useChromium } from '../support/chromium';

const newPage = useChromium();

type Answers = Record<string, { value?: unknown; fail?: string; never?: boolean; delayMs?: number }>;

const volume = '/media/field-data';
const pkg = (name: string, version: string, sizeBytes: number, license = 'BSD-3-Clause') => ({
  name,
  version,
  build: 'pyh0',
  channel: 'conda-forge',
  license,
  sizeBytes,
});
const env = (name: string, pythonVersion: string, diskUsageBytes: number, packages: object[], extra: object = {}) => ({
  name,
  pythonPath: `${volume}/Orbiquill/envs/${name}/bin/python`,
  pythonVersion,
  packageCount: packages.length,
  locationKind: '沙箱',
  isBase: false,
  diskUsageBytes,
  createdAt: '2026-11-02T09:30:00Z',
  lastUsedAt: '2026-12-20T16:05:00Z',
  packages,
  historyTransactions: [],
  ...extra,
});
const environments = [
  env('geo_data', '3.11.9', 2.4 * 1024 ** 3, [
    pkg('gdal', '3.9.2', 31_457_280, 'MIT'),
    pkg('numpy', '1.26.4', 8_388_608),
    pkg('rasterio', '1.3.10', 22_020_096),
    pkg('xarray', '2024.9.0', 4_194_304, 'Apache-2.0'),
    pkg('libgdal', '3.9.2', 94_371_840, 'MIT'),
  ]),
  env('dl_torch', '3.12.4', 6.8 * 1024 ** 3, [pkg('pytorch', '2.4.0+cu124', 900_000_000), pkg('numpy', '1.26.4', 1)]),
  env('base', '3.10.14', 1.1 * 1024 ** 3, [], {
    isBase: true,
    locationKind: 'external',
    pythonPath: '/opt/miniforge3/bin/python',
  }),
];
const scan = (rows: object[], isExe = true) => ({ volumeName: volume, isExe, installations: [{ environments: rows }] });
const listed: Answers = {
  load_conda_env_cache_cmd: { value: { hit: true, volumeMounted: true, result: scan(environments) } },
  detect_activated_conda_cmd: {
    value: { isActivated: true, envName: 'geo_data', prefix: `${volume}/Orbiquill/envs/geo_data` },
  },
  revalidate_conda_env_cache_cmd: { value: { applied: false, volumeMounted: true } },
  create_conda_environment_cmd: { value: { task_id: 'create-geo' } },
  search_geo_packages_cmd: {
    value: {
      packages: [{ name: 'geopandas', category: 'Vector', source: 'conda', recommended: true, confirmed: true }],
      onlineError: '',
    },
  },
};

/** The gallery page over a host answering as scripted; without answers it is a browser preview. */
async function openGallery(answers: Answers | null, { theme = 'light' } = {}) {
  const page = await newPage({ viewport: { width: 1280, height: 720 }, reducedMotion: 'reduce' });
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  if (answers) await page.addInitScript((scripted) => (window.scriptedAnswers = scripted), answers);
  await page.goto(`${inject('previewUrl')}gallery/environments.html?theme=${theme}&volume=${volume}`);
  return { page, errors };
}

const sendEvent = (page: Page, event: string, payload: object) =>
  page.evaluate(([name, body]) => window.sendScriptedEvent!(name as string, body), [event, payload] as const);
const commands = (page: Page) => page.evaluate(() => (window.scriptedCalls ?? []).map(({ command }) => command));

describe('the list', () => {
  it.each([
    [
      'scanning',
      { load_conda_env_cache_cmd: { value: { hit: false } }, scan_conda_environments_cmd: { never: true } },
      'Scanning Conda environments…',
    ],
    [
      'empty',
      { load_conda_env_cache_cmd: { value: { hit: true, result: scan([], false) } } },
      'No Conda executable found. Orbiquill Studio is ready — click to create and add an environment',
    ],
    [
      'error',
      { load_conda_env_cache_cmd: { fail: 'locked' }, scan_conda_environments_cmd: { fail: 'no such volume' } },
      'No Conda executable found.',
    ],
  ] as const)('shows its %s state', async (state, answers, text) => {
    const { page, errors } = await openGallery(answers);
    await page.getByText(text).waitFor();
    expect(await page.locator('.conda-env-item').count()).toBe(0);
    await saveScreenshot(page, `environments-${state}`);
    expect(errors).toEqual([]);
  });

  it('shows nothing to load in the preview, and its dialog starts a simulated creation', async () => {
    const { page } = await openGallery(null);
    await page.getByText('No Conda executable found.').waitFor();
    await page.getByRole('button', { name: 'Add environment' }).click();
    await page.getByLabel('Environment name').fill('demo');
    await page.getByRole('button', { name: 'Confirm' }).click();
    await page.locator('.conda-env-item--creating', { hasText: 'demo' }).waitFor();
    await page.getByRole('button', { name: 'Cancel creation' }).click();
    await page.locator('.conda-env-item--creating').waitFor({ state: 'detached' });
  });

  for (const theme of ['light', 'dark']) {
    it(`draws the rows and the selected one's packages in the ${theme} theme`, async () => {
      const { page, errors } = await openGallery(listed, { theme });
      await page.locator('.conda-env-item', { hasText: 'geo_data' }).click();
      await page.getByRole('heading', { name: 'geo_data' }).waitFor();
      expect(await page.locator('.conda-env-item__name').allTextContents()).toEqual(['geo_data', 'dl_torch', 'base']);
      // Only private rows have the activation dot and the more button, which names its row.
      expect(await page.locator('.conda-env-item__more').evaluateAll((all) => all.map((one) => one.ariaLabel))).toEqual(
        ['Environment actions: geo_data', 'Environment actions: dl_torch'],
      );
      expect(await page.getByRole('button', { name: 'activated', exact: true }).count()).toBe(1);
      expect(
        await page.locator('.conda-env-item', { hasText: 'geo_data' }).locator('.conda-env-item__size').textContent(),
      ).toBe('2.4 GB');
      await saveScreenshot(page, `environments-list-${theme}`);
      expect(errors).toEqual([]);
    });
  }
});

describe('the create-environment dialog', () => {
  it('works from the keyboard: Tab order, Enter confirms, Escape closes', async () => {
    const { page } = await openGallery(listed);
    await page.getByRole('button', { name: 'Add environment' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add environment' });
    await dialog.waitFor();
    const focused = () =>
      page.evaluate(() => {
        const element = document.activeElement;
        return element?.getAttribute('aria-label') || element?.getAttribute('placeholder') || element?.textContent;
      });
    expect(await focused()).toBe('e.g. geo_data');
    await page.keyboard.type('9 my-env!');
    expect(await page.getByLabel('Environment name').inputValue()).toBe('9myenv');
    await page.keyboard.press('Tab');
    await page.getByText('Name does not match the rules').waitFor();
    await page.getByLabel('Environment name').fill('geo');
    const order: string[] = [];
    for (let step = 0; step < 5; step++) {
      await page.keyboard.press('Tab');
      order.push((await focused()) ?? '');
    }
    expect(order).toEqual(['Python version', 'Research package template', 'Close', 'Confirm', 'e.g. geo_data']);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'Add environment' }).click();
    await page.getByLabel('Environment name').fill('geo');
    await page.keyboard.press('Enter');
    await page.locator('.conda-env-item--creating', { hasText: 'geo' }).waitFor();
    expect(await commands(page)).toContain('create_conda_environment_cmd');
  });

  for (const theme of ['light', 'dark']) {
    it(`shows the PyTorch variant and the manifest in the ${theme} theme, and the mask closes it`, async () => {
      const { page } = await openGallery(listed, { theme });
      await page.getByRole('button', { name: 'Add environment' }).click();
      await page.getByLabel('Environment name').fill('dl');
      await page.getByRole('button', { name: 'Research package template' }).click();
      await page.getByRole('option', { name: 'Deep learning' }).click();
      await page.getByRole('button', { name: 'PyTorch variant' }).waitFor();
      expect(await page.getByRole('button', { name: 'Confirm' }).isDisabled()).toBe(true);
      await saveScreenshot(page, `add-conda-${theme}`);
      await page.mouse.click(20, 700);
      await page.getByRole('dialog').waitFor({ state: 'detached' });
    });
  }
});

describe('the add-packages dialog', () => {
  for (const theme of ['light', 'dark']) {
    it(`edits the selected environment in the ${theme} theme`, async () => {
      const { page } = await openGallery(listed, { theme });
      await page.locator('.conda-env-item', { hasText: 'geo_data' }).click();
      await page.getByRole('button', { name: 'Add packages' }).click();
      const dialog = page.getByRole('dialog', { name: 'Edit packages' });
      await dialog.waitFor();
      expect(await page.locator('.add-packages__chip').allTextContents()).toEqual([
        'gdal',
        'numpy',
        'rasterio',
        'xarray',
      ]);
      await page.getByRole('combobox').fill('geopandas');
      await page.getByRole('option', { name: /geopandas/ }).waitFor();
      await saveScreenshot(page, `add-packages-${theme}`);
      await page.keyboard.press('Enter');
      expect(await page.locator('.add-packages__chip').allTextContents()).toContain('geopandas');
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
    });
  }
});

it('follows a creation: the bar never moves back, and the end leaves a placeholder row', async () => {
  const { page } = await openGallery(listed);
  await page.getByRole('button', { name: 'Add environment' }).click();
  await page.getByLabel('Environment name').fill('geo');
  await page.getByRole('button', { name: 'Confirm' }).click();
  const bar = page.locator('.conda-env-item--creating [role=progressbar]');
  await expect.poll(() => bar.getAttribute('aria-valuenow')).toBe('2');
  await sendEvent(page, 'cli-task-progress', { taskId: 'create-geo', progress: 0.4, message: 'Working' });
  await sendEvent(page, 'cli-task-progress', { taskId: 'create-geo', progress: 0.35 });
  await expect.poll(() => bar.getAttribute('aria-valuenow')).toBe('40');
  await sendEvent(page, 'conda-create-finished', {
    taskId: 'create-geo',
    status: 'finished',
    result: { envName: 'geo' },
  });
  await page.locator('.conda-env-item--active', { hasText: 'geo' }).waitFor();
  expect(await page.locator('.conda-env-item--creating').count()).toBe(0);
});

it('shows the failures of its dialogs, and the right pane without a selection', async () => {
  const { page } = await openGallery({
    ...listed,
    create_conda_environment_cmd: { fail: '环境 geo 已存在' },
    search_geo_packages_cmd: { fail: 'no network' },
  });
  await page.getByText('Select an environment to view details').waitFor();
  await page.getByRole('button', { name: 'Add environment' }).click();
  await page.getByLabel('Environment name').fill('geo');
  await page.getByRole('button', { name: 'Confirm' }).click();
  await page.getByRole('alert').filter({ hasText: 'Failed to start creation' }).waitFor();
  expect(await page.getByLabel('Environment name').inputValue()).toBe('geo');
  await page.keyboard.press('Escape');

  await page.locator('.conda-env-item', { hasText: 'geo_data' }).click();
  await page.getByRole('button', { name: 'Add packages' }).click();
  await page.getByRole('combobox').fill('rasterio-extra');
  await page.getByText('Could not reach conda-forge; showing curated packages only').first().waitFor();
  await page.getByRole('combobox').fill('gd');
  expect(await page.getByRole('option').count()).toBe(0);
});

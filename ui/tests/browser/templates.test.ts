// The Templates view, its dialog and the right pane in Chromium, over a scripted host and in the preview.
import type { Page } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { saveScreenshot, useChromium } from '../support/chromium';
import { walkWelcome } from '../support/welcome';

const newPage = useChromium();

type Answers = Record<string, { value?: unknown; fail?: string; never?: boolean; delayMs?: number }>;

const gdal = {
  name: 'gdal',
  categoryId: 'vectorGis',
  category: 'Vector & GIS basics',
  sizeMb: 120,
  sizeBytes: 125829120,
  description: 'Geospatial foundation for reading/writing 100+ formats',
  license: 'X/MIT',
  source: 'conda',
  recommended: true,
  confirmed: true,
};
const numpy = { ...gdal, name: 'numpy', categoryId: 'spatialStats', sizeMb: 20, sizeBytes: 20971520 };
const fromForge = {
  ...gdal,
  name: 'gdal-async',
  categoryId: 'uncategorized',
  category: 'Uncategorized',
  recommended: false,
};
const summary = (id: string, name: string, extra: object = {}) => ({
  id,
  name,
  description: `${name}: a stack for everyday spatial data work, with a longer text that needs two lines.`,
  names: null,
  descriptions: null,
  pythonVersion: '3.11',
  isCustom: false,
  packages: [gdal, numpy],
  packageCount: 2,
  totalSizeMb: 140,
  ...extra,
});
const listed = {
  templates: [
    summary('geospatial', 'Basic geospatial analysis'),
    summary('climateScience', 'Climate, ocean & fluid science'),
    summary('custom-1', 'my_stack', { isCustom: true, packages: ['rasterio'], totalSizeMb: 0 }),
  ],
};

/** The gallery page over a host answering as scripted; without answers it is a browser preview. */
async function openGallery(answers: Answers | null, { theme = 'light', query = '' } = {}) {
  const page = await newPage({ viewport: { width: 1280, height: 720 }, reducedMotion: 'reduce' });
  if (answers) await page.addInitScript((scripted) => (window.scriptedAnswers = scripted), answers);
  await page.goto(`${inject('previewUrl')}gallery/templates.html?theme=${theme}${query}`);
  return page;
}

const calls = (page: Page, command: string) =>
  page.evaluate((name) => (window.scriptedCalls ?? []).filter((call) => call.command === name), command);

describe('the list', () => {
  it.each([
    ['loading', { never: true }, 'Loading templates…'],
    ['error', { fail: 'database is locked' }, 'Failed to load templates. Please try again.'],
    ['empty', { value: { templates: [] } }, 'No templates yet'],
  ] as const)('shows its %s state as a status line', async (state, answer, text) => {
    const page = await openGallery({ list_conda_templates_cmd: answer });
    await page.locator('.conda-template__status', { hasText: text }).waitFor();
    expect(await page.getByRole('button', { name: 'Add template' }).count()).toBe(0);
    await saveScreenshot(page, `templates-${state}`);
  });

  it.each(['light', 'dark'])('lists the templates and shows the chosen one in the right pane (%s)', async (theme) => {
    const page = await openGallery({ list_conda_templates_cmd: { value: listed } }, { theme });
    await page.getByText('Select a template to view packages').waitFor();
    await saveScreenshot(page, `templates-list-${theme}`);

    await page.getByRole('heading', { name: 'Basic geospatial analysis' }).click();
    const pane = page.locator('.right-pane');
    await pane.getByRole('heading', { name: 'Basic geospatial analysis' }).waitFor();
    expect(await pane.locator('tbody tr').allInnerTexts()).toEqual([
      expect.stringMatching(/^gdal\tVector & GIS basics\tGeospatial foundation.*\t120 MB$/),
      expect.stringMatching(/^numpy\tSpatial statistics\t.*\t20\.0 MB$/),
    ]);
    expect(await page.locator('.template-card').nth(2).locator('.template-card__size').textContent()).toBe('—');
    await saveScreenshot(page, `templates-pane-${theme}`);
  });

  it('opens a row menu from the keyboard, with Edit and Delete for custom templates only', async () => {
    const page = await openGallery({ list_conda_templates_cmd: { value: listed } });
    const menu = page.getByRole('menu');
    for (const [name, items] of [
      ['Basic geospatial analysis', ['Export']],
      ['my_stack', ['Export', 'Edit', 'Delete']],
    ] as const) {
      await page.getByRole('button', { name: `More actions: ${name}` }).focus();
      await page.keyboard.press('Enter');
      await menu.waitFor();
      expect(await menu.getByRole('menuitem').allInnerTexts()).toEqual(items);
      await page.keyboard.press('Escape');
      await menu.waitFor({ state: 'hidden' });
    }
    // The selection is not changed by the menu button.
    expect(await page.locator('.template-card--selected').count()).toBe(0);
  });

  it('shows a failed export as an error line until a menu opens again', async () => {
    const page = await openGallery({
      list_conda_templates_cmd: { value: listed },
      export_conda_template_cmd: { fail: 'disk full' },
    });
    await page.getByRole('button', { name: 'More actions: my_stack' }).click();
    await page.getByRole('menuitem', { name: 'Export' }).click();
    const error = page.getByRole('alert').filter({ hasText: 'Failed to export template' });
    await error.waitFor();
    expect((await calls(page, 'export_conda_template_cmd'))[0]!.args).toEqual({
      payload: { templateId: 'custom-1', language: 'en-US', outputPath: null, saveToDownloads: true },
    });
    await page.getByRole('button', { name: 'More actions: my_stack' }).click();
    await error.waitFor({ state: 'detached' });
  });
});

describe('the template dialog', () => {
  const searchAnswer = {
    value: { query: 'gda', packages: [gdal, fromForge], online: true, onlineError: null, fromCache: false },
    delayMs: 50,
  };

  async function openDialog(answers: Answers | null, theme = 'light') {
    const scripted = answers && { list_conda_templates_cmd: { value: listed }, ...answers };
    const page = await openGallery(scripted, { theme, query: answers ? '' : '&dialog' });
    if (answers) await page.getByRole('button', { name: 'Add template' }).click();
    await page.getByRole('dialog', { name: 'New template' }).waitFor();
    return page;
  }

  it('offers curated packages at once and the backend answer after the delay', async () => {
    const page = await openDialog({ search_geo_packages_cmd: searchAnswer });
    const field = page.getByRole('combobox', { name: 'Package' });
    const options = page.getByRole('option');
    await field.fill('gd');
    expect(await page.getByRole('listbox', { name: 'Package' }).isVisible()).toBe(false);

    await field.fill('gda');
    expect(await options.allInnerTexts()).toEqual(['gdal\nCurated']);
    await expect.poll(() => options.allInnerTexts()).toEqual(['gdal\nCurated', 'gdal-async\nUncategorized']);
    expect((await calls(page, 'search_geo_packages_cmd')).map(({ args }) => args)).toEqual([
      { payload: { query: 'gda', language: 'en-US', volumeName: '/' } },
    ]);

    // Arrow keys mark an option, Enter chooses it; Escape only closes the menu.
    await field.press('ArrowDown');
    await field.press('ArrowDown');
    await field.press('Enter');
    await field.fill('numpy');
    await field.press('Escape');
    expect(await page.getByRole('listbox', { name: 'Package' }).isVisible()).toBe(false);
    await field.press('ArrowDown');
    await field.press('Enter');
    expect(await page.locator('.template-chip').allInnerTexts()).toEqual(['gdal-async', 'numpy']);
    expect(await page.getByRole('dialog').count()).toBe(1);
  });

  it('keeps the curated packages when conda-forge cannot be reached', async () => {
    const page = await openDialog({ search_geo_packages_cmd: { fail: 'micromamba missing' } });
    await page.getByRole('combobox', { name: 'Package' }).fill('gda');
    await page.getByText('Could not reach conda-forge; showing curated packages only').waitFor();
    expect(await page.getByRole('option').allInnerTexts()).toEqual(['gdal\nCurated']);
  });

  it.each(['light', 'dark'])('creates a template in the preview (%s)', async (theme) => {
    const page = await openDialog(null, theme);
    await page.getByRole('textbox', { name: 'Template name' }).fill('my_stack_is_long');
    await page.getByRole('textbox', { name: 'Description' }).fill('Vector work');
    await page.getByRole('combobox', { name: 'Package' }).fill('gdal');
    await page.getByRole('combobox', { name: 'Package' }).press('Enter');
    await page.getByRole('combobox', { name: 'Package' }).fill('geo');
    await saveScreenshot(page, `template-dialog-create-${theme}`);

    expect(await page.getByRole('textbox', { name: 'Template name' }).inputValue()).toBe('my_stack_i');
    await page.getByRole('button', { name: 'Confirm' }).click();
    await expect.poll(() => page.locator('output').textContent()).toContain('"packageNames":["gdal"]');
    expect(await page.getByRole('dialog').count()).toBe(0);
  });

  it.each(['light', 'dark'])('edits a custom template, refusing a name that is too long (%s)', async (theme) => {
    const long = { ...listed.templates[2], name: 'twelve_chars', packages: [gdal] };
    const page = await openGallery(
      {
        list_conda_templates_cmd: { value: { templates: [long] } },
        update_conda_template_cmd: { value: { ...long, name: 'twelve' } },
      },
      { theme },
    );
    await page.getByRole('button', { name: 'More actions: twelve_chars' }).click();
    await page.getByRole('menuitem', { name: 'Edit' }).click();
    const name = page.getByRole('textbox', { name: 'Template name' });
    await name.focus();
    await name.blur();
    await page.getByText('Name is too long').waitFor();
    const save = page.getByRole('button', { name: 'Save' });
    expect(await save.isDisabled()).toBe(true);
    await saveScreenshot(page, `template-dialog-edit-${theme}`);

    await name.fill('twelve');
    expect(await save.isDisabled()).toBe(true);
    await page.getByRole('textbox', { name: 'Description' }).fill('Vector work');
    await save.click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    expect((await calls(page, 'update_conda_template_cmd'))[0]!.args).toEqual({
      payload: {
        templateId: 'custom-1',
        name: 'twelve',
        description: 'Vector work',
        pythonVersion: '3.11',
        packageNames: ['gdal'],
        language: 'en-US',
      },
    });
  });
});

it('has no templates in the preview, and an empty right pane', async () => {
  const page = await newPage({ reducedMotion: 'reduce' });
  await page.goto(inject('previewUrl'));
  await walkWelcome(page);
  await page.getByRole('button', { name: 'Templates' }).click();
  await page.getByText('No templates yet').waitFor();
  await page.getByRole('button', { name: 'Expand right panel' }).click();
  await page.getByText('Select a template to view packages').waitFor();
  await saveScreenshot(page, 'templates-preview');
});

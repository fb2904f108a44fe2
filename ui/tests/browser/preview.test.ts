// The built interface without a host.
import type { BrowserContextOptions, Page } from 'playwright-core';
import { expect, inject, it } from 'vitest';
import { breakThemeTabs, documentAttribute, saveScreenshot, useChromium } from '../support/chromium';
import { walkWelcome } from '../support/welcome';

const newPage = useChromium();

async function openPreview(options?: BrowserContextOptions) {
  const page = await newPage(options);
  const errors: string[] = [];
  page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
  await page.goto(inject('previewUrl'));
  await walkWelcome(page);
  return { page, errors };
}

async function themeOf(page: Page) {
  const accent = await page.evaluate(() => getComputedStyle(document.body).getPropertyValue('--accent-color'));
  return [await documentAttribute(page, 'data-theme'), accent.toUpperCase()];
}
const light = [null, '#55767B'];
const dark = ['dark', '#6C9096'];

const navigationLabels = [
  ['es-ES', 'Español', 'Entornos Conda, Entornos, Plantillas, Entornos GEE, Proyectos, Comentarios'],
  ['fr-FR', 'Français', 'Environnements Conda, Environnements, Modèles, Environnements GEE, Projets, Commentaires'],
  ['zh-HK', '繁體中文', 'Conda 環境, 環境列表, 範本, GEE 環境, 項目, 意見回饋'],
  ['zh-CN', '简体中文', 'Conda 环境, 环境列表, 模版, GEE 环境, 项目, 反馈'],
  ['en-US', 'English', 'Conda Environments, Environments, Templates, GEE Environments, Projects, Feedback'],
] as const;

it('starts in English and speaks every language of its menu', async () => {
  const { page, errors } = await openPreview({ locale: 'fr-FR' });
  expect(await page.getByRole('heading').textContent()).toBe('Environments');

  for (const [code, name, labels] of navigationLabels) {
    await page.locator('.lang-select__trigger').click();
    const options = await page.getByRole('option').allInnerTexts();
    expect(options).toEqual(['English', 'Español', 'Français', '繁體中文', '简体中文']);
    await page.getByRole('option', { name }).click();
    expect((await page.locator('.nav-title').allTextContents()).join(', ')).toBe(labels);
    expect(await documentAttribute(page, 'lang')).toBe(code);
  }
  expect(errors).toEqual([]);
});

it('closes the language menu on a press elsewhere', async () => {
  const { page } = await openPreview();
  await page.getByRole('button', { name: 'Language' }).click();
  await saveScreenshot(page, 'language-menu');
  await page.mouse.click(700, 600);
  expect(await page.getByRole('listbox').count()).toBe(0);
});

it('switches between the themes', async () => {
  const { page } = await openPreview();
  for (const [name, theme] of [
    ['Dark', dark],
    ['Light', light],
  ] as const) {
    await page.getByRole('tab', { name }).click();
    expect(await themeOf(page)).toEqual(theme);
    await saveScreenshot(page, `dashboard-${name.toLowerCase()}`);
  }
});

it("follows the system's scheme only while asked to", async () => {
  const { page } = await openPreview({ colorScheme: 'dark' });
  expect(await themeOf(page)).toEqual(dark);
  await page.emulateMedia({ colorScheme: 'light' });
  await expect.poll(() => themeOf(page)).toEqual(light);

  await page.getByRole('tab', { name: 'Light' }).click();
  await page.emulateMedia({ colorScheme: 'dark' });
  // Media query listeners have run by the next frame.
  await page.evaluate(() => new Promise(requestAnimationFrame));
  expect(await themeOf(page)).toEqual(light);
  await page.getByRole('tab', { name: 'Follow system' }).click();
  expect(await themeOf(page)).toEqual(dark);
});

it('gives one toast for identical component errors within 800 ms', async () => {
  const { page, errors } = await openPreview({ reducedMotion: 'reduce' });
  const toast = page.getByRole('alert');
  await breakThemeTabs(page, 'broken on purpose');

  async function failAt(milliseconds: number, tab: string) {
    await page.clock.setFixedTime(1_000_000 + milliseconds);
    await page.getByRole('tab', { name: tab }).click();
  }

  await failAt(0, 'Dark');
  await saveScreenshot(page, 'error-toast');
  await toast.getByRole('button').click();
  await toast.waitFor({ state: 'detached' });

  await failAt(500, 'Light');
  expect(await toast.count()).toBe(0);
  await failAt(900, 'Dark');
  expect(await toast.count()).toBe(1);
  await expect.poll(() => errors.filter((text) => text.startsWith('[report_frontend_error]'))).toHaveLength(2);
});

it('lets the navigation be dragged between 200 and 300 px, and its groups be folded', async () => {
  const { page } = await openPreview();
  const sidebar = page.locator('.left-sidebar');
  await page.getByRole('separator', { name: 'Resize sidebar' }).hover();
  await page.mouse.down();
  for (const [x, width] of [
    [900, 300],
    [20, 200],
  ] as const) {
    await page.mouse.move(x, 300);
    expect((await sidebar.boundingBox())!.width).toBe(width);
  }
  await page.mouse.up();
  await page.mouse.move(900, 300);
  expect((await sidebar.boundingBox())!.width).toBe(200);

  await page.getByRole('button', { name: 'Conda Environments' }).click();
  await expect
    .poll(() =>
      page
        .locator('.nav-children')
        .first()
        .evaluate((group) => group.clientHeight),
    )
    .toBe(0);
});

import { describe, expect, inject, it } from 'vitest';
import { saveScreenshot, useChromium } from '../support/chromium';

const newPage = useChromium();

async function openGallery(viewport = { width: 900, height: 600 }) {
  const page = await newPage({ viewport, reducedMotion: 'reduce' });
  await page.goto(`${inject('previewUrl')}gallery/`);
  await page.getByRole('tablist').waitFor();
  return { page, events: () => page.locator('output').textContent() };
}

describe('the context menu', () => {
  it('stays 8 px inside the viewport and closes on Escape without selecting', async () => {
    const { page, events } = await openGallery();
    const menu = page.getByRole('menu');
    await page.mouse.click(897, 597, { button: 'right' });
    const { x, y, width, height } = (await menu.boundingBox())!;
    expect(x + width).toBeCloseTo(892, 1);
    expect(y + height).toBeCloseTo(592, 1);
    await saveScreenshot(page, 'widgets');

    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'hidden' });
    expect(await events()).toBe('');
  });

  it('is pinned at the top left of a viewport too small for it', async () => {
    const { page } = await openGallery({ width: 120, height: 90 });
    await page.mouse.click(100, 80, { button: 'right' });
    expect(await page.getByRole('menu').boundingBox()).toMatchObject({ x: 8, y: 8 });
  });

  it('stays for every right click, moving with it, and closes on a left one', async () => {
    const { page } = await openGallery();
    const menu = page.getByRole('menu');
    for (const y of [100, 300, 300]) {
      await page.mouse.click(600, y, { button: 'right' });
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve)));
      expect(await menu.isVisible()).toBe(true);
      expect(await menu.boundingBox()).toMatchObject({ x: 600, y });
    }

    await page.mouse.click(600, 50);
    await menu.waitFor({ state: 'hidden' });
  });
});

it.each([
  ['Enter on the cancel button, focused at open, cancels', null, ['Enter'], 'cancel'],
  ['Enter on the confirm button confirms', null, ['Tab', 'Enter'], 'confirm'],
  ['Enter confirms from outside the dialog', 'Elsewhere', ['Enter'], 'confirm'],
  ['Escape cancels', null, ['Escape'], 'cancel'],
  ['Tab goes round its buttons', null, ['Tab', 'Tab', 'Space'], 'cancel'],
  ['Shift+Tab goes round them backwards', null, ['Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Space'], 'confirm'],
])('in the confirm dialog %s, and no key counts once it is closed', async (_, focused, keys, answer) => {
  const { page, events } = await openGallery();
  await page.getByRole('button', { name: 'Ask' }).click();
  const dialog = page.getByRole('dialog', { name: 'Delete sat1?' });
  await dialog.waitFor();
  if (answer === 'cancel') await saveScreenshot(page, 'confirm-dialog');

  if (focused) await page.getByLabel(focused).focus();
  for (const key of keys) await page.keyboard.press(key);
  await dialog.waitFor({ state: 'detached' });

  for (const key of ['Enter', 'Escape']) await page.getByLabel('Elsewhere').press(key);
  expect(await events()).toBe(answer);
});

it("the tab bar's indicator lies under the active tab, whatever the labels' lengths", async () => {
  const { page } = await openGallery();
  const tab = page.getByRole('tab', { name: 'Tasks' });
  await tab.click();
  const { x, width } = (await tab.boundingBox())!;
  expect(await page.locator('.tab-bar__indicator').boundingBox()).toMatchObject({
    x: expect.closeTo(x, 0),
    width: expect.closeTo(width, 0),
  });
});

it('the label column of the settings grows with the language', async () => {
  const { page } = await openGallery();
  const widths = await page.locator('.settings-form-label').evaluateAll((all) => all.map((one) => one.clientWidth));
  expect(widths).toEqual([168, 192, 240]);
});

it('long values of the settings are cut at the edge of their column', async () => {
  const { page } = await openGallery();
  const column = page.locator('.settings-form-control:has(.settings-endpoint-line)');
  expect(await column.evaluate((control) => control.scrollWidth - control.clientWidth)).toBe(0);
});

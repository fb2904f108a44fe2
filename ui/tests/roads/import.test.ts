// An exported environment file, chosen through the window's file picker, becomes the environment again.
import { readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterEach, expect, it } from 'vitest';
import { By, button, until, click, gone, poll, startDesktop, type Desktop } from '../support/desktop';
import { createEnvironment, createdRow, envRow as row, exists, texts } from '../support/desktop-views';
import { fixtureVolume, micromambaHold, standinCalls } from '../support/fixture-volume';

let desktop: Desktop | undefined;
afterEach(async () => desktop?.end());

const stored = { theme: 'dark', language: 'en-US', welcome_completed: true };
const prepare = async (home: string) => ({ ...(await fixtureVolume(home)), ORBIQUILL_STANDIN_MICROMAMBA: 'slow' });
it('imports an exported environment file chosen in the file picker as the same environment', async () => {
  desktop = await startDesktop({ settings: stored, prepare });
  const { driver, home, shown } = desktop;
  await shown('No Conda environments found.');
  await createEnvironment(desktop, 'lab1', { template: 'Basic geospatial analysis' });
  await createdRow(driver, 'lab1');

  await click(driver, button('Environment actions: lab1'));
  await click(driver, By.xpath(`//*[@role='menuitem' and normalize-space(.)='Export']`));
  const exported = join(home, 'Downloads/lab1.environment.yml');
  const text = await poll(driver, () => readFile(exported, 'utf8').catch(() => ''));
  expect(text).toContain('name: lab1');

  await click(driver, button('Environment actions: lab1'));
  await click(driver, By.xpath(`//*[@role='menuitem' and normalize-space(.)='Delete']`));
  await click(driver, By.xpath(`//*[contains(@class,'confirm-modal')]//button[normalize-space(.)='Delete']`));
  await gone(driver, row('lab1'));
  const folder = join(home, '.local/share/Orbiquill/envs/lab1');
  expect(await exists(folder)).toBe(false);

  // Under automation the web engine answers the picker with the file given to the input, in place of the dialog.
  const picker = await driver.wait(until.elementLocated(By.css('input[type=file][accept*=".yml"]')), 30_000);
  // The import stays in progress until the road has seen it.
  await writeFile(micromambaHold(home), '');
  await picker.sendKeys(exported);
  await shown('Importing…');
  await desktop.screenshot('import-importing');
  await rm(micromambaHold(home));
  await driver.wait(async () => (await texts(driver, row('lab1'))).join().includes('3.11'), 60_000);
  await desktop.screenshot('import-done');
  expect(await exists(join(folder, 'conda-meta'))).toBe(true);

  const created = (await standinCalls(home)).filter(
    ({ tool, args }) => tool === 'micromamba' && args.includes('create'),
  );
  expect(created).toHaveLength(2);
  const { args, file } = created[1]!;
  expect(args).toEqual(expect.arrayContaining(['-p', folder, '-f']));
  // The file that the engine solved from carries the exported packages.
  for (const name of ['gdal', 'rasterio', 'python=3.11']) expect(file).toContain(name);
});

// The Environments view in the real window: create from a template, edit, export, activate, delete.
import { readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterEach, expect, it } from 'vitest';
import { By, button, click, gone, poll, startDesktop, until, type Desktop } from '../support/desktop';
import {
  createEnvironment,
  createdRow,
  envRow as row,
  envRowPath as rowPath,
  exists,
  texts,
} from '../support/desktop-views';
import { fixtureVolume, micromambaHold, standinCalls } from '../support/fixture-volume';

let desktop: Desktop | undefined;
afterEach(async () => desktop?.end());

const stored = { theme: 'light', language: 'en-US', welcome_completed: true };
// A task of the stand-in would end before the view follows it.
const prepare = async (home: string) => ({ ...(await fixtureVolume(home)), ORBIQUILL_STANDIN_MICROMAMBA: 'slow' });

it('creates lab1 from a template, adds a package, exports, activates and deletes it', async () => {
  desktop = await startDesktop({ settings: stored, prepare });
  const { driver, home, shown } = desktop;
  await shown('No Conda environments found.');

  // The creation stays in progress until the road has seen it.
  await writeFile(micromambaHold(home), '');
  await createEnvironment(desktop, 'lab1', { template: 'Basic geospatial analysis', shot: 'environments-create' });
  await shown('Creating…');
  await driver.wait(async () => (await driver.findElements(By.css('[role=progressbar]'))).length > 0, 30_000);
  await desktop.screenshot('environments-creating');
  await rm(micromambaHold(home));
  await createdRow(driver, 'lab1');
  // The row is read afresh: the view lists the environments again once the creation ends.
  const [folder = ''] = await texts(driver, By.xpath(`${rowPath('lab1')}//*[contains(., '/envs/lab1')][not(*)]`));
  expect(await exists(folder)).toBe(true);
  const created = (await standinCalls(home)).find(({ tool, args }) => tool === 'micromamba' && args.includes('create'));
  expect(created?.args).toContain('python=3.11');
  expect(created?.args.some((arg) => /^gdal/.test(arg))).toBe(true);

  await click(driver, row('lab1'));
  await shown('lab1', 'h2');
  await shown('gdal', 'td');
  await click(driver, button('Add packages'));
  await (await driver.wait(until.elementLocated(By.css('[role=combobox]')), 30_000)).sendKeys('xarray');
  await click(driver, By.xpath(`//*[@role='option'][contains(., 'xarray')]`));
  await click(driver, button('Confirm'));
  await shown('xarray', 'td');
  await desktop.screenshot('environments-packages');

  await click(driver, button('Environment actions: lab1'));
  await click(driver, By.xpath(`//*[@role='menuitem' and normalize-space(.)='Export']`));
  const exported = join(home, 'Downloads/lab1.environment.yml');
  expect(await poll(driver, () => readFile(exported, 'utf8').catch(() => ''))).toContain('name: lab1');

  await click(driver, button('activate'), row('lab1'));
  await poll(driver, async () => (await standinCalls(home)).some(({ tool }) => tool === 'x-terminal-emulator'));
  const terminal = (await standinCalls(home)).find(({ tool }) => tool === 'x-terminal-emulator');
  expect(terminal?.args.join(' ')).toContain('lab1');
  const activated = By.xpath(`${rowPath('lab1')}//button[@aria-label='activated']`);
  await driver.wait(async () => (await driver.findElements(activated)).length > 0, 30_000);

  await click(driver, button('Environment actions: lab1'));
  await click(driver, By.xpath(`//*[@role='menuitem' and normalize-space(.)='Delete']`));
  await shown('All local configuration and dependencies in “lab1” will be permanently removed.');
  await desktop.screenshot('environments-delete');
  await click(driver, By.xpath(`//*[contains(@class,'confirm-modal')]//button[normalize-space(.)='Delete']`));
  await gone(driver, row('lab1'));
  await shown('Select an environment to view details');
  expect(await exists(folder)).toBe(false);
});

// The machine change in the real window: one home exports its environment and custom template as a machine-change
// package from the settings window; the welcome flow of a fresh home shows the package's counts and brings both over.
import { copyFile, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterEach, expect, it } from 'vitest';
import { By, button, click, poll, startDesktop, until, visible, type Desktop } from '../support/desktop';
import {
  createEnvironment,
  createdRow,
  envRow,
  fillTemplate,
  lessMotion,
  settles,
  texts,
} from '../support/desktop-views';
import { fixtureVolume, standinCalls } from '../support/fixture-volume';

let desktop: Desktop | undefined;
const cleanups: (() => Promise<unknown>)[] = [];
afterEach(async () => {
  await desktop?.end();
  desktop = undefined;
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
});

const stored = { theme: 'light', language: 'en-US', welcome_completed: true };
const dataRoot = (home: string) => join(home, '.local/share/Orbiquill');
const cardNames = By.css('.template-card__name');

/** The old computer: its own machine identifier, an environment and a custom template. */
async function exportFromOldComputer(): Promise<string> {
  desktop = await startDesktop({
    settings: stored,
    prepare: async (home) => {
      await writeFile(join(home, 'old-machine-id'), '0ddc0ffee0ddc0ffee0ddc0ffee\n');
      return {
        ...(await fixtureVolume(home)),
        ORBIQUILL_MACHINE_ID_FILE: join(home, 'old-machine-id'),
        // A task of the stand-in would end before the view follows it.
        ORBIQUILL_STANDIN_MICROMAMBA: 'slow',
      };
    },
  });
  const { driver, home, shown } = desktop;
  await shown('No Conda environments found.');
  await createEnvironment(desktop, 'lab1');
  await createdRow(driver, 'lab1');

  await click(driver, button('Templates'));
  await shown('Templates', 'h1');
  await fillTemplate(desktop, { name: 'Field kit', description: 'Survey work', packages: ['gdal', 'numpy'] });
  await click(driver, button('Confirm'));
  await driver.wait(async () => (await texts(driver, cardNames)).includes('Field kit'), 30_000);

  const main = await driver.getWindowHandle();
  await click(driver, button('Settings'));
  const handles = await poll(driver, async () => {
    const all = await driver.getAllWindowHandles();
    return all.length === 2 ? all : undefined;
  });
  await driver.switchTo().window(handles.find((handle) => handle !== main)!);
  await click(driver, By.xpath(`//*[@role='tab'][normalize-space(.)='Sync']`));
  await click(driver, button('One-Click Migrate'));
  await shown('Migration pack exported');
  await desktop.screenshot('machine-change-exported');

  const downloads = join(home, 'Downloads');
  const [file] = await poll(driver, async () => {
    const listed = (await readdir(downloads).catch(() => [])).filter((name) => name.endsWith('.oqn'));
    return listed.length > 0 ? listed : undefined;
  });
  expect(file).toMatch(/^orbiquill-migrate-m_[0-9a-f]{22}-\d+\.oqn$/);
  // Kept beyond the old home, which ends with its window.
  const kept = await mkdtemp(join(tmpdir(), 'orbiquill-oqn-'));
  cleanups.push(() => rm(kept, { recursive: true, force: true }));
  await copyFile(join(downloads, file!), join(kept, file!));
  await desktop.end();
  desktop = undefined;
  return join(kept, file!);
}

/** Puts the stand-ins where the toolchain lives, so that the welcome's setup finds it installed. */
async function installedToolchain(home: string): Promise<void> {
  for (const path of ['env/bin/python', 'google-cloud-sdk/bin/gcloud']) {
    await mkdir(dirname(join(dataRoot(home), path)), { recursive: true });
    await copyFile(process.env.ORBIQUILL_STANDIN!, join(dataRoot(home), path));
  }
}

it('exports a machine-change package and brings its environment and template over in a fresh home', async () => {
  const pack = await exportFromOldComputer();
  const text = await readFile(pack, 'utf8');
  expect(text).toMatch(/^# This file is a Orbiquill device migration bundle \(\.oqn\)\./);
  expect(text).toContain('"envName": "lab1"');
  expect(text).toContain('Field kit');

  desktop = await startDesktop({
    prepare: async (home) => {
      const volume = await fixtureVolume(home);
      await installedToolchain(home);
      await lessMotion(home);
      // An import that may outlast the rest of the flow.
      return { ...volume, ORBIQUILL_STANDIN_MICROMAMBA: 'slow' };
    },
  });
  const { driver, home, shown } = desktop;
  await shown("Now, let's begin your journey");
  await click(driver, button('Next step'));
  await shown('On privacy, and our agreement', 'h1');
  await click(driver, By.xpath(`//label[contains(., 'I have read and agree to the')]//input[@type='checkbox']`));
  await click(driver, button('I have read and agree to the privacy & user terms'));

  await shown('Migrating from another computer?', 'h1');
  await desktop.screenshot('machine-change-step');
  // The engine answers the file input itself under automation: the path goes straight in.
  const input = await driver.wait(until.elementLocated(By.css('.change-machine__input')), 30_000);
  await input.sendKeys(pack);
  await shown('Migration pack looks good', 'h1');
  await shown('Envs 1 · Templates 1 · GEE tasks 0');
  await desktop.screenshot('machine-change-preview');
  // Nothing is brought over before the toolchain exists.
  expect((await standinCalls(home)).filter(({ args }) => args.includes('lab1'))).toEqual([]);
  await click(driver, button('Next step'));

  // The import runs on in the background while the user goes on; the list takes it in whenever it ends.
  await shown('Connect Google Earth Engine cloud compute', 'h1');
  await click(driver, button('Explore first'));
  await shown('Welcome back', 'h1');
  await click(driver, button('Enter workspace'));

  await visible(driver, envRow('lab1'), 60_000);
  expect((await texts(driver, envRow('lab1'))).join()).toContain(join(dataRoot(home), 'envs/lab1'));
  expect(await readdir(join(dataRoot(home), 'envs/lab1/conda-meta'))).not.toEqual([]);
  const creates = (await standinCalls(home)).filter(
    ({ tool, args }) => tool === 'micromamba' && args.includes('create') && args.some((arg) => arg.includes('lab1')),
  );
  expect(creates).toHaveLength(1);
  // The environment is solved again from the manifest that the package carried, into the new home's sandbox.
  expect(creates[0]!.args).toEqual(expect.arrayContaining(['-p', join(dataRoot(home), 'envs/lab1'), '-f']));
  await desktop.screenshot('machine-change-dashboard');

  await click(driver, button('Templates'));
  await shown('Templates', 'h1');
  await driver.wait(async () => (await texts(driver, cardNames)).includes('Field kit'), 30_000);
  await click(driver, By.xpath(`//*[contains(@class,'template-card__name')][normalize-space(.)='Field kit']`));
  await settles(driver, By.css('.right-pane h2'), ['Field kit']);
  await settles(driver, By.css('.right-pane tbody td:first-child'), ['gdal', 'numpy']);
  await desktop.screenshot('machine-change-templates');
});

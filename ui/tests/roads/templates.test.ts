// The Templates view in the real window: a custom template made and exported, then handed back by a second launch.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterEach, expect, it } from 'vitest';
import { By, button, click, poll, startDesktop, until, type Desktop } from '../support/desktop';
import { fillTemplate, settles } from '../support/desktop-views';
import { fixtureVolume, standinCalls } from '../support/fixture-volume';

let desktop: Desktop | undefined;
afterEach(async () => desktop?.end());

const stored = { theme: 'light', language: 'en-US', welcome_completed: true };
const presetNames = ['Basic geospatial analysis', 'Climate, ocean & fluid science', 'Remote sensing AI & spatial ML'];
const cardNames = By.css('.template-card__name');
const paneHeading = By.css('.right-pane h2');
const panePackages = By.css('.right-pane tbody td:first-child');

/** Runs the application once more, as a desktop opening the file would, and gives its exit code and time. */
async function launchAgain(env: Record<string, string>, cwd: string, file: string) {
  const started = Date.now();
  const child = spawn(process.env.ORBIQUILL_APP!, [file], { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (chunk) => (output += chunk));
  child.stderr.on('data', (chunk) => (output += chunk));
  const [code] = (await once(child, 'close')) as [number | null];
  return { code, output, took: Date.now() - started };
}

/** Runs xdotool on the road's display and gives what it printed. */
async function xdotool(env: Record<string, string>, ...args: string[]): Promise<string> {
  const child = spawn('xdotool', args, {
    env: { ...process.env, DISPLAY: env.DISPLAY },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let output = '';
  child.stdout.on('data', (chunk) => (output += chunk));
  await once(child, 'close');
  return output.trim();
}

/** The application's windows that the display shows. */
const appWindows = async (env: Record<string, string>) =>
  (await xdotool(env, 'search', '--onlyvisible', '--classname', '^com\\.ortwell\\.orbiquill$'))
    .split('\n')
    .filter(Boolean);

/** The JSON document after the comment header of an .oqt file. */
const oqtBody = (text: string) =>
  JSON.parse(
    text
      .split('\n')
      .filter((line) => !line.startsWith('#'))
      .join('\n'),
  );

it('exports a custom template and imports the file that a second launch hands to the running window', async () => {
  desktop = await startDesktop({ settings: stored, prepare: fixtureVolume });
  const { driver, env, home, shown } = desktop;

  await click(driver, button('Templates'));
  await shown('Templates', 'h1');
  await settles(driver, cardNames, presetNames);

  const packages = ['gdal', 'numpy'];
  await fillTemplate(desktop, { name: 'Vector lab', description: 'Vector work', packages }, (name) =>
    // The conda-forge search through the stand-in follows the curated list.
    poll(driver, async () =>
      (await standinCalls(home)).some(
        ({ tool, args }) => tool === 'micromamba' && args.includes('search') && args.includes(name),
      ),
    ),
  );
  await desktop.screenshot('templates-create');
  await click(driver, button('Confirm'));
  await settles(driver, cardNames, [...presetNames, 'Vector lab']);
  await settles(driver, paneHeading, ['Vector lab']);
  await settles(driver, panePackages, ['gdal', 'numpy']);
  await desktop.screenshot('templates-created');

  await click(driver, button('More actions: Vector lab'));
  // Each view keeps a menu of its own in the page: the one named after the row.
  await click(
    driver,
    By.xpath(`.//*[@role='menuitem' and normalize-space(.)='Export']`),
    By.css(`[role=menu][aria-label='Vector lab']`),
  );
  const downloads = join(home, 'Downloads');
  const [file] = await poll(driver, async () => {
    const listed = await readdir(downloads).catch((): string[] => []);
    return listed.length > 0 ? listed : undefined;
  });
  expect(file).toBe('Vector_lab.oqt');
  const exported = join(downloads, file!);
  const text = await readFile(exported, 'utf8');
  expect(text).toMatch(/^# This file is a Orbiquill Conda template \(\.oqt\)\./);
  expect(oqtBody(text).template).toMatchObject({
    name: 'Vector lab',
    description: 'Vector work',
    isCustom: true,
    packageNames: ['gdal', 'numpy'],
  });

  // The view takes no file while the export still runs.
  const more = await driver.findElement(button('More actions: Vector lab'));
  await driver.wait(until.elementIsEnabled(more), 30_000);

  // Away from the view, and the window minimised, so that the hand-over has to bring both back.
  await click(driver, button('Environments'));
  await shown('Environments', 'h1');
  const windows = await appWindows(env);
  expect(windows).toHaveLength(1);
  const window = windows[0]!;
  await xdotool(env, 'windowminimize', '--sync', window);
  expect(await appWindows(env)).toEqual([]);
  // As a user in a terminal would: a path relative to the launch's own directory.
  const second = await launchAgain(env, downloads, file!);
  expect(second, second.output).toMatchObject({ code: 0 });
  // A launch that hands over opens no display and starts no backend.
  expect(second.took).toBeLessThan(3_000);

  // The same window, shown again; the second launch opened none of its own.
  await poll(driver, async () => (await appWindows(env)).length > 0);
  expect(await appWindows(env)).toEqual([window]);
  await poll(driver, async () => (await xdotool(env, 'getactivewindow')) === window);
  await shown('Templates', 'h1');
  await settles(driver, cardNames, [...presetNames, 'Vector lab', 'Vector lab']);
  // The imported copy comes last, selected, with its packages in the right pane.
  // Read in one script: the cards render again as the selection moves.
  await driver.wait(
    () =>
      driver.executeScript<boolean>(
        "const cards = document.querySelectorAll('.template-card');" +
          'return cards.length === 5 && /--selected/.test(cards[4].className);',
      ),
    30_000,
  );
  await settles(driver, paneHeading, ['Vector lab']);
  await settles(driver, panePackages, ['gdal', 'numpy']);
  await desktop.screenshot('templates-imported');
});

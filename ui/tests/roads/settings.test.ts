// The settings window in the real desktop: a second window in step with the main one, and an update that replaces a
// user's own install and restarts into it.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdir, mkdtemp, readFile, readdir, readlink, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { Builder, type WebDriver } from 'selenium-webdriver';
import { afterEach, expect, it } from 'vitest';
import { By, button, click, freePort, isStale, poll, startDesktop, until, type Desktop } from '../support/desktop';
import { fixtureVolume } from '../support/fixture-volume';
import { startUpdateServer } from '../support/update-server';

let desktop: Desktop | undefined;
const cleanups: (() => Promise<unknown>)[] = [];
afterEach(async () => {
  await desktop?.end();
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
});

// No automatic check, so that only the one asked for is made.
const stored = { theme: 'light', language: 'en-US', welcome_completed: true, auto_check_update: false };
const marker = 'share/com.ortwell.orbiquill/install.json';
const news = 'share/doc/orbiquill/NEWS';
const dark = 'rgb(20, 20, 22)';
const light = 'rgb(242, 242, 247)';

async function run(program: string, args: string[]): Promise<void> {
  const child = spawn(program, args, { stdio: ['ignore', 'ignore', 'inherit'] });
  const [code] = (await once(child, 'close')) as [number];
  if (code !== 0) throw new Error(`${program} ended with ${code}`);
}

/** A user's own install in a temporary folder, as `cmake --install` leaves it: the test build's program (without its
 * debugging sections, which an install would not carry either) and the marker that lists its files. */
async function markedInstall() {
  const prefix = await mkdtemp(join(tmpdir(), 'orbiquill-install-'));
  cleanups.push(() => rm(prefix, { recursive: true, force: true }));
  const program = join(prefix, 'bin/orbiquill');
  await mkdir(dirname(program), { recursive: true });
  await run('strip', ['-o', program, process.env.ORBIQUILL_APP!]);
  await mkdir(dirname(join(prefix, marker)), { recursive: true });
  await writeFile(join(prefix, marker), JSON.stringify({ files: ['bin/orbiquill'] }));
  return { prefix, program, bytes: await readFile(program) };
}

/** The processes that run `program`, with the file each one runs. */
async function runningFrom(program: string): Promise<{ pid: number; exe: string }[]> {
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const exe = await readlink(`/proc/${entry}/exe`).catch(() => '');
    if (exe.startsWith(program)) found.push({ pid: Number(entry), exe });
  }
  return found;
}

/** A WebDriver session on the application that runs as `pid`, through the inspector address it was started with. */
async function attach(env: Record<string, string>, pid: number): Promise<WebDriver> {
  const environ = (await readFile(`/proc/${pid}/environ`, 'utf8')).split('\0');
  const address = environ.find((entry) => entry.startsWith('WEBKIT_INSPECTOR_SERVER='))!.split('=')[1]!;
  const port = await freePort();
  const server = spawn('WebKitWebDriver', [`--port=${port}`, `--target=${address}`], { env, stdio: 'ignore' });
  cleanups.push(async () => {
    server.kill();
    if (server.exitCode === null) await once(server, 'close');
  });
  const url = `http://127.0.0.1:${port}`;
  for (let ready = false; !ready; await new Promise((resolve) => setTimeout(resolve, 50))) {
    ready = await fetch(`${url}/status`).then(
      (r) => r.ok,
      () => false,
    );
  }
  // The new process opens its inspector a moment after it has started.
  for (const deadline = Date.now() + 30_000; ; await new Promise((resolve) => setTimeout(resolve, 200))) {
    try {
      return await new Builder().usingServer(url).forBrowser('Orbiquill').build();
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
  }
}

/** Waits until the element is shown and has stopped sliding in: the same place at two polls in a row. */
async function settled(driver: WebDriver, locator: By): Promise<void> {
  let last = '';
  await driver.wait(async () => {
    const [element] = await driver.findElements(locator);
    // An element that was rendered again has no place yet.
    const rect =
      element && (await element.getRect().catch((error) => (isStale(error) ? undefined : Promise.reject(error))));
    const place = rect ? JSON.stringify(rect) : '';
    const still = place !== '' && place === last;
    last = place;
    return still;
  }, 30_000);
}

const option = (name: string) => By.xpath(`//*[@role='option' and normalize-space(.)='${name}']`);
const background = (driver: WebDriver) => driver.findElement(By.css('body')).getCssValue('background-color');

it('keeps a second window in step, then installs an update into its own install and restarts into it', async () => {
  const install = await markedInstall();
  const server = await startUpdateServer('0.5.0', undefined, {
    'bin/orbiquill': install.bytes,
    [news]: 'Orbiquill 0.5.0\n',
    [marker]: JSON.stringify({ files: ['bin/orbiquill', news] }),
  });
  desktop = await startDesktop({
    settings: stored,
    app: install.program,
    prepare: async (home) => ({ ...(await fixtureVolume(home)), ...server.env }),
  });
  const { driver, shown } = desktop;
  const main = await driver.getWindowHandle();
  await shown('Environments', 'button');
  expect(await background(driver)).toBe(light);

  await click(driver, button('Settings'));
  const handles = await poll(driver, async () => {
    const all = await driver.getAllWindowHandles();
    return all.length === 2 ? all : undefined;
  });
  const settings = handles.find((handle) => handle !== main)!;
  await driver.switchTo().window(settings);
  await shown('General', 'button');
  expect(await background(driver)).toBe(light);
  await desktop.screenshot('settings-light');

  await click(driver, button('Language'));
  await click(driver, option('Français'));
  await shown('Général', 'button');
  await driver.switchTo().window(main);
  await shown('Environnements', 'button');
  await desktop.screenshot('settings-french');

  await driver.switchTo().window(settings);
  await click(driver, button('Français'));
  await click(driver, option('English'));
  await click(driver, By.xpath(`//label[normalize-space(.)='Dark']`));
  await poll(driver, async () => (await background(driver)) === dark);
  expect(await background(driver)).toBe(dark);
  // An unchosen radio takes the dark surface too.
  const unchosen = await driver.findElement(By.xpath(`//label[normalize-space(.)='Light']//input`));
  expect(await unchosen.getCssValue('background-color')).toBe('rgb(28, 28, 30)');
  await driver.switchTo().window(main);
  await shown('Environments', 'button');
  await poll(driver, async () => (await background(driver)) === dark);
  expect(await background(driver)).toBe(dark);
  await desktop.screenshot('settings-dark');

  await driver.switchTo().window(settings);
  await click(driver, button('Check Now'));
  await shown('Update 0.5.0 available');
  await driver.switchTo().window(main);
  const toast = By.xpath(`//*[@role='dialog'][contains(., 'Orbiquill Studio 0.5.0 is available. Install now?')]`);
  await settled(driver, toast);
  await desktop.screenshot('settings-update');
  const [before, ...others] = await runningFrom(install.program);
  expect({ exe: before?.exe, others }).toEqual({ exe: install.program, others: [] });
  const replaced = (await stat(install.program)).ino;
  await click(driver, button('Install'), toast);

  // The session ends with the process image that it drove; the restart is seen from outside.
  const restarted = await poll(driver, async () => {
    const now = (await runningFrom(install.program)).find(({ pid }) => pid === before!.pid);
    const updated = now?.exe === install.program && (await stat(`/proc/${now.pid}/exe`)).ino !== replaced;
    return updated ? now : undefined;
  }).catch(async () => {
    throw new Error(`no restart: ${JSON.stringify(await runningFrom(install.program))}`);
  });
  expect(server.requests).toEqual(['/Orbiquill_Beta/latest.json', '/Orbiquill_Beta/latest.json', '/package.tar.gz']);
  expect(await readFile(join(install.prefix, news), 'utf8')).toBe('Orbiquill 0.5.0\n');
  // Buffers compared by toEqual go key by key, and a program has millions.
  expect((await readFile(install.program)).equals(install.bytes)).toBe(true);
  expect(JSON.parse(await readFile(join(install.prefix, marker), 'utf8'))).toEqual({ files: ['bin/orbiquill', news] });

  // The restarted application comes back with its main window and the settings as they were left.
  const again = await attach(desktop.env, restarted.pid);
  await again.wait(async () => (await again.findElements(button('Environments'))).length > 0, 30_000);
  expect(await background(again)).toBe(dark);
  await desktop.screenshot('settings-restarted');
  const log = await readFile(join(desktop.home, '.local/state/Orbiquill/logs/orbiquill_app.log'), 'utf8');
  expect(log.match(/Orbiquill started v/g)).toHaveLength(2);
  // Its settings window, too, is one that a session drives.
  const first = await again.getWindowHandle();
  await click(again, button('Settings'));
  const reopened = await poll(again, async () =>
    (await again.getAllWindowHandles()).find((handle) => handle !== first),
  );
  await again.switchTo().window(reopened);
  await click(again, button('About'));
  await again.wait(until.elementLocated(By.xpath(`//*[contains(., 'Version 0.4.0-beta.1 (Build ')][not(*)]`)), 30_000);
});

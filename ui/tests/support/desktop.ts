// The real desktop application driven through WebKitWebDriver, in a home, display and window manager of its own.
// ORBIQUILL_APP names the orbiquill executable of a test build; ORBIQUILL_STANDIN the stand-in tools.
import { spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { appendFileSync, openSync } from 'node:fs';
import { Builder, By, until, type WebDriver, type WebElement } from 'selenium-webdriver';

export { By, until };

const screenshots = join(import.meta.dirname, '../../test-results/desktop');

export interface Desktop {
  driver: WebDriver;
  home: string;
  /** The environment the application runs with, for a second launch. */
  env: Record<string, string>;
  screenshot(name: string): Promise<void>;
  /** The first element whose text holds `text`, once it is shown. */
  shown(text: string, tag?: string): Promise<WebElement>;
  end(): Promise<void>;
}

function required(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} must be set`);
  return value;
}

export async function freePort(): Promise<number> {
  const server = createServer().listen(0, '127.0.0.1');
  await once(server, 'listening');
  const port = (server.address() as { port: number }).port;
  server.close();
  await once(server, 'close');
  return port;
}

async function startDisplay(children: ChildProcess[], screen: string): Promise<string> {
  const server = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', `${screen}x24`, '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  children.push(server);
  const [line] = (await once(createInterface(server.stdout!), 'line')) as [string];
  const display = `:${line.trim()}`;
  const manager = spawn('openbox', ['--sm-disable', '--startup', 'echo ready'], {
    env: { ...process.env, DISPLAY: display },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  children.push(manager);
  await once(createInterface(manager.stdout!), 'line');
  return display;
}

async function awaitDriver(url: string, driver: ChildProcess): Promise<void> {
  for (let attempt = 0; attempt < 200; ++attempt) {
    if (driver.exitCode !== null) throw new Error('WebKitWebDriver ended');
    const ready = await fetch(`${url}/status`).then(
      (r) => r.ok,
      () => false,
    );
    if (ready) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error('WebKitWebDriver did not answer');
}

const groupAlive = (group: number) => {
  try {
    process.kill(-group, 0);
    return true;
  } catch {
    return false;
  }
};

async function endGroup(group: number): Promise<void> {
  process.kill(-group, 'SIGTERM');
  for (let waited = 0; groupAlive(group); waited += 50) {
    if (waited === 10_000) process.kill(-group, 'SIGKILL');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** Starts the application (`app`, else ORBIQUILL_APP) in a fresh home; `prepare` fills the home and gives extra
 * variables. `screen` is the display's size, which bounds the window's. */
export async function startDesktop({
  settings,
  prepare,
  args = [],
  app = required('ORBIQUILL_APP'),
  screen = '1440x900',
}: {
  settings?: object;
  prepare?: (home: string) => Promise<Record<string, string>>;
  args?: string[];
  app?: string;
  screen?: string;
} = {}): Promise<Desktop> {
  const home = await mkdtemp(join(tmpdir(), 'orbiquill-desktop-'));
  await mkdir(join(home, 'run'), { mode: 0o700 });
  if (settings) {
    const file = join(home, '.config/com.ortwell.orbiquill/settings.json');
    await mkdir(dirname(file), { recursive: true });
    await writeFile(file, JSON.stringify(settings));
  }
  const children: ChildProcess[] = [];
  const extra = (await prepare?.(home)) ?? {};
  const display = await startDisplay(children, screen);
  const env: Record<string, string> = {
    HOME: home,
    PATH: process.env.PATH ?? '',
    DISPLAY: display,
    XDG_RUNTIME_DIR: join(home, 'run'),
    DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS ?? 'disabled:',
    LANG: 'C.UTF-8',
    ORBIQUILL_AUTOMATION: '1',
    // The accessibility bus would outlive the road, and hold the test's output open.
    NO_AT_BRIDGE: '1',
    // No sound device, whatever the machine has: GStreamer's automatic audio sink then plays into a fake one, at the
    // clip's own pace, so that a clip still reaches its end.
    GST_PLUGIN_FEATURE_RANK:
      'pulsesink:NONE,pipewiresink:NONE,alsasink:NONE,jackaudiosink:NONE,oss4sink:NONE,osssink:NONE',
    ...extra,
  };
  const port = await freePort();
  // A group of its own, which the application that it starts joins, so that the end of a road ends both.
  await mkdir(screenshots, { recursive: true });
  const log = openSync(join(screenshots, `driver-${port}.log`), 'w');
  const webDriver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env,
    stdio: ['ignore', log, log],
    detached: true,
  });

  children.push(webDriver);
  const url = `http://127.0.0.1:${port}`;
  await awaitDriver(url, webDriver);

  const driver = await new Builder()
    .usingServer(url)
    .withCapabilities({ 'webkitgtk:browserOptions': { binary: app, args } })
    .forBrowser('Orbiquill')
    .build();
  if (process.env.ORBIQUILL_DESKTOP_TRACE) {
    // Every command with its time, for a road that stalls.
    const trace = join(screenshots, `trace-${port}.log`);
    const executor = driver.getExecutor();
    const execute = executor.execute.bind(executor);
    executor.execute = async (command) => {
      const start = Date.now();
      appendFileSync(
        trace,
        `${new Date().toISOString()} → ${command.getName()} ${JSON.stringify(command.getParameters()).slice(0, 300)}\n`,
      );
      try {
        return await execute(command);
      } finally {
        appendFileSync(trace, `${new Date().toISOString()} ← ${command.getName()} ${Date.now() - start} ms\n`);
      }
    };
  }

  const desktop: Desktop = {
    driver,
    home,
    env,
    async screenshot(name) {
      // The display's own picture, native dialogs included; the driver's waits for a frame that an idle view may
      // never present.
      const taker = spawn('import', ['-display', display, '-window', 'root', join(screenshots, `${name}.png`)], {
        stdio: ['ignore', 'ignore', 'inherit'],
      });
      const [code] = (await once(taker, 'close')) as [number];
      if (code !== 0) throw new Error(`import ended with ${code}`);
    },
    async shown(text, tag) {
      const holds = `contains(normalize-space(.), ${literal(text)})`;
      const path = tag ? `//${tag}[${holds}]` : `//*[${holds}][not(*[${holds}])]`;
      return visible(driver, By.xpath(path));
    },
    async end() {
      // What the window showed last, for a road that failed.
      await desktop.screenshot(`last-${port}`).catch(() => undefined);
      // The session's end would close the main window's view, which the application keeps while it runs.
      await endGroup(webDriver.pid!);
      for (const child of children.reverse()) {
        if (child.exitCode === null && child.signalCode === null) {
          child.kill();
          await once(child, 'close');
        }
      }
      await rm(home, { recursive: true, force: true });
    },
  };
  return desktop;
}

/** An XPath literal of `text`. */
export const literal = (text: string) => (text.includes("'") ? `"${text}"` : `'${text}'`);

/** The button that a user knows by this name: its label or its text. */
export const button = (name: string) =>
  By.xpath(`.//button[@aria-label=${literal(name)} or normalize-space(.)=${literal(name)}]`);

/** Whether the error says that a found element has since left the page, as when a view renders it again. */
export const isStale = (error: unknown) => error instanceof Error && /StaleElementReference/.test(error.name);

/**
 * Waits until `probe` gives a value that is not undefined, null or false. An element that the page drew anew between
 * two calls of the probe, which the driver then finds stale, counts as not yet: the probe runs again.
 */
export async function poll<T>(driver: WebDriver, probe: () => Promise<T>, timeout = 30_000): Promise<NonNullable<T>> {
  return (await driver.wait(async () => {
    try {
      return (await probe()) || undefined;
    } catch (error) {
      if (isStale(error)) return undefined;
      throw error;
    }
  }, timeout)) as NonNullable<T>;
}

/** Waits for the element, inside the first match of `within` if given, and clicks it once it can be used. */
export async function click(driver: WebDriver, locator: By, within?: By): Promise<void> {
  await poll(driver, async () => {
    const scope = within ? (await driver.findElements(within))[0] : driver;
    const element = scope && (await scope.findElements(locator))[0];
    if (!element || !(await element.isDisplayed()) || !(await element.isEnabled())) return false;
    // A press and release on a moving element end on different ones, which is no click: wait until it stays put.
    const before = await element.getRect();
    await new Promise((resolve) => setTimeout(resolve, 100));
    const after = await element.getRect();
    if (before.x !== after.x || before.y !== after.y || before.width !== after.width) return false;
    await element.click();
    return true;
  });
}

/** Waits for the first match of the locator to be shown; a match that a view renders again is looked for afresh. */
export async function visible(driver: WebDriver, locator: By, timeout = 30_000): Promise<WebElement> {
  return poll(
    driver,
    async () => {
      const [element] = await driver.findElements(locator);
      return element && (await element.isDisplayed()) ? element : undefined;
    },
    timeout,
  );
}

/** Waits until nothing matches the locator. */
export async function gone(driver: WebDriver, locator: By): Promise<void> {
  await poll(driver, async () => (await driver.findElements(locator)).length === 0);
}

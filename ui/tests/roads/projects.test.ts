// The Projects view in the real window: create an Earth Engine project on the Google fake, follow it until the fake
// registers it, and hear and see one of its tasks finish (the session bus's notification server records the alert).
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterEach, expect, it } from 'vitest';
import { Key } from 'selenium-webdriver';
import { By, button, click, literal, poll, startDesktop, until, type Desktop } from '../support/desktop';
import { startNotificationServer } from '../support/desktop-notifications';
import { signedInHome, startGoogleFake } from '../support/google-fake';

let desktop: Desktop | undefined;
afterEach(async () => desktop?.end());

const stored = { theme: 'light', language: 'en-US', welcome_completed: true };
const clips = join(import.meta.dirname, '../../src/alerts/clips');

// Every clip that the page starts, whether it reached its end, and its bytes, to know which one it was.
const listenToSounds = () => {
  const heard: { ended: boolean; error: string; bytes: number[] }[] = [];
  const blobs = new Map<string, Blob>();
  Object.assign(window, { heardSounds: heard });
  const createObjectURL = URL.createObjectURL.bind(URL);
  URL.createObjectURL = (object: Blob | MediaSource) => {
    const url = createObjectURL(object);
    if (object instanceof Blob) blobs.set(url, object);
    return url;
  };
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
    const clip = { ended: false, error: '', bytes: [] as number[] };
    heard.push(clip);
    this.addEventListener('ended', () => (clip.ended = true), { once: true });
    this.addEventListener('error', () => (clip.error = `media error ${this.error?.code}`), { once: true });
    void blobs
      .get(this.src)
      ?.arrayBuffer()
      .then((data) => (clip.bytes = Array.from(new Uint8Array(data))));
    return play.call(this).catch((error: unknown) => {
      clip.error = String(error);
      throw error;
    });
  };
};
type Heard = { ended: boolean; error: string; bytes: number[] }[];

const operation = (state: string, done?: boolean) => ({
  id: 'EXPORT1',
  metadata: {
    '@type': 'type.googleapis.com/google.earthengine.v1.OperationMetadata',
    state,
    description: 'Export NDVI',
    createTime: '2026-12-28T10:00:00Z',
    batchEecuUsageSeconds: 5400,
  },
  ...(done === undefined ? {} : { done }),
});

it('creates an Earth Engine project, follows its registration, and announces a finished task once', async () => {
  const fake = await startGoogleFake();
  await fake.send({ cmd: 'billing', id: '01A-OPEN', name: 'Lab grant', open: true });
  const bus = await startNotificationServer();
  desktop = await startDesktop({ settings: stored, prepare: (home) => signedInHome(home, fake) });
  const { driver, shown } = desktop;
  const main = await driver.getWindowHandle();

  // The sound and the system alerts, chosen in the settings window.
  await shown('Projects', 'span');
  await click(driver, button('Settings'));
  const settings = await poll(driver, async () => (await driver.getAllWindowHandles()).find((h) => h !== main));
  await driver.switchTo().window(settings);
  await click(driver, button('GEE Success Sound'));
  await click(driver, By.xpath(`//*[@role='option' and normalize-space(.)='Orbit']`));
  await shown('Orbit', 'button');
  await click(driver, By.xpath(`//*[@role='radiogroup'][@aria-label='System Alerts']//label[normalize-space(.)='On']`));
  // Turning the alerts on shows one at once, as a sample.
  const preview = await poll(driver, async () => bus.notifications()[0]);
  expect(preview.app).toBe('Orbiquill');
  await desktop.screenshot('projects-settings');
  // Escape closes the settings window, which may end the command before it answers.
  await driver
    .findElement(By.css('body'))
    .sendKeys(Key.ESCAPE)
    .catch((error: Error) => expect(error.name).toBe('NoSuchWindowError'));
  await driver.switchTo().window(main);
  await poll(driver, async () => (await driver.getAllWindowHandles()).length === 1);

  await click(driver, By.xpath(`//*[normalize-space(.)='Projects'][not(*)]`));
  await shown('Which stretch of space-time shall we cross today?');
  await click(
    driver,
    By.xpath(`//*[contains(@class,'account-chip')]//*[starts-with(normalize-space(.),'researcher@example.org')]`),
  );
  await shown('No GCP projects found for this account');
  await click(driver, button('Add project'));
  const dialog = By.xpath(`//*[@role='dialog'][@aria-label='Create Google Cloud project']`);
  await (await driver.wait(until.elementLocated(By.id('add-project-name')), 30_000)).sendKeys('Flood Study');
  await shown('Lab grant', 'button');
  const projectId = (await driver.findElement(By.id('add-project-id')).getAttribute('value')) ?? '';
  expect(projectId).toMatch(/^flood-study-/);
  await desktop.screenshot('projects-create');
  await click(driver, button('Confirm'), dialog);

  const creating = `//*[contains(@class,'project-card--creating')][.//*[normalize-space(.)='Flood Study']]`;
  await driver.wait(until.elementLocated(By.xpath(`${creating}//*[@role='progressbar']`)), 30_000);
  await driver.wait(until.elementLocated(By.xpath(`${creating}//*[normalize-space(.)='Creating…']`)), 30_000);
  await desktop.screenshot('projects-creating');
  const awaiting = By.xpath(`//*[normalize-space(.)='Awaiting registration']`);
  await driver.wait(until.elementLocated(awaiting), 60_000);
  await driver.wait(until.elementLocated(button('Check registration')), 30_000);
  const registration = (state: string) =>
    By.xpath(
      `//tr[td[normalize-space(.)='Earth Engine academic registration']]/td[normalize-space(.)=${literal(state)}]`,
    );
  await driver.wait(until.elementLocated(registration('Unknown')), 30_000);
  await desktop.screenshot('projects-awaiting');
  const requests = await fake.requests();
  const created = requests.find(({ method, path }) => method === 'POST' && path === '/v3/projects');
  expect(JSON.parse(created!.body)).toMatchObject({ projectId, labels: { 'orbiquill-purpose': 'noncommercial' } });
  const billed = requests.find(
    ({ method, path }) => method === 'PUT' && path === `/v1/projects/${projectId}/billingInfo`,
  );
  expect(JSON.parse(billed!.body)).toMatchObject({ billingAccountName: 'billingAccounts/01A-OPEN' });

  // Registered on the fake's side: the card follows without a reload, which would also forget the listener.
  await driver.executeScript(listenToSounds);
  await fake.send({ cmd: 'register', id: projectId });
  await driver.wait(async () => (await driver.findElements(awaiting)).length === 0, 60_000);
  const card = `//*[contains(@class,'project-card--selected')][.//*[normalize-space(.)='Flood Study']]`;
  await driver.wait(until.elementLocated(By.xpath(`${card}//*[normalize-space(.)='ACTIVE']`)), 30_000);
  await driver.wait(until.elementLocated(registration('Registered (non-commercial)')), 30_000);
  await desktop.screenshot('projects-registered');

  // A running task of the project, which then succeeds.
  await fake.send({ cmd: 'ee_operations', project: projectId, operations: [operation('RUNNING')] });
  await click(driver, By.xpath(`//*[contains(@class,'right-pane')]//*[@role='tab'][normalize-space(.)='Tasks']`));
  // The row shows the name's first ten characters, and the whole name as its title.
  const task = `//*[contains(@class,'right-pane')]//*[@title='Export NDVI'][normalize-space(.)='Export NDV…']`;
  await driver.wait(until.elementLocated(By.xpath(task)), 30_000);
  await shown('Running');
  await fake.send({ cmd: 'ee_operations', project: projectId, operations: [operation('SUCCEEDED', true)] });
  await shown('Succeeded');
  await desktop.screenshot('projects-task-succeeded');

  // Until the first clip has ended or failed, and its bytes are read.
  const heard: Heard = await poll(driver, async () => {
    const started = (await driver.executeScript('return window.heardSounds')) as Heard | null;
    if (!started) throw new Error('the page was loaded again');
    const [first] = started;
    return first && (first.ended || first.error !== '') && first.bytes.length > 0 ? started : undefined;
  });
  expect(heard).toHaveLength(1);
  expect(heard[0]!.error).toBe('');
  expect(heard[0]!.ended).toBe(true);
  const played = Buffer.from(heard[0]!.bytes);
  const named = [];
  for (const name of await readdir(clips)) if (played.equals(await readFile(join(clips, name)))) named.push(name);
  expect(named).toEqual(['Orbit_success.mp3']);

  const finished = () => bus.notifications().filter(({ body }) => body.includes('Export NDVI'));
  await poll(driver, async () => finished().length > 0);
  // A load of the tasks after the alert, asked of the fake, brings no second one.
  const listings = async () =>
    (await fake.requests()).filter(({ path }) => path === `/v1/projects/${projectId}/operations`).length;
  const before = await listings();
  await click(driver, button('Refresh tasks'));
  await poll(driver, async () => (await listings()) > before);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  expect(finished()).toEqual([
    { app: 'Orbiquill', title: 'Success!', body: 'Your Export NDVI task completed successfully!' },
  ]);
  expect(bus.notifications()).toHaveLength(2);
});

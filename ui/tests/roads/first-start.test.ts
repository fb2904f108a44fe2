// The first start in the real window: the welcome flow from its first screen through the consent, the machine-change
// check, the toolchain's setup from loopback and the sign-in, into the dashboard.
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterEach, expect, it } from 'vitest';
import { By, button, click, poll, startDesktop, until, visible, type Desktop } from '../support/desktop';
import { openedLinks, standinBrowser } from '../support/desktop-browser';
import { exists, lessMotion, texts } from '../support/desktop-views';
import { approveSignIn, fixtureVolume, standinCalls } from '../support/fixture-volume';
import { startGoogleFake } from '../support/google-fake';
import { startToolchainServer } from '../support/toolchain-server';

let desktop: Desktop | undefined;
afterEach(async () => desktop?.end());

const adcPath = '.local/share/Orbiquill/gcloud-config/application_default_credentials.json';
const signInLink = 'https://accounts.google.com/o/oauth2/auth?x=1';

it('walks the welcome flow from the first screen into the dashboard, set up and signed in', async () => {
  const fake = await startGoogleFake();
  let toolchain: Awaited<ReturnType<typeof startToolchainServer>> | undefined;
  desktop = await startDesktop({
    prepare: async (home) => {
      const volume = await fixtureVolume(home, { micromamba: false });
      await standinBrowser(home);
      await lessMotion(home);
      toolchain = await startToolchainServer(join(home, '.fixture/toolchain'), { held: true });
      return { ...volume, ...fake.env, ...toolchain.env };
    },
  });
  const { driver, home, shown } = desktop;
  const dataRoot = join(home, '.local/share/Orbiquill');

  await shown("Now, let's begin your journey");
  await desktop.screenshot('first-start-introduce');
  await click(driver, button('Next step'));

  await shown('On privacy, and our agreement', 'h1');
  const agree = button('I have read and agree to the privacy & user terms');
  expect(await (await driver.wait(until.elementLocated(agree), 30_000)).isEnabled()).toBe(false);
  await click(driver, By.xpath(`//label[contains(., 'I have read and agree to the')]//input[@type='checkbox']`));
  await desktop.screenshot('first-start-privacy');
  await click(driver, agree);

  await shown('Migrating from another computer?', 'h1');
  await desktop.screenshot('first-start-change-machine');
  await click(driver, button('This is a new machine — skip'));

  // The Cloud CLI's download waits for the test: the setup stands half-way, micromamba and the sandbox done.
  await shown('Preparing a clean, isolated research workspace', 'h1');
  const bar = By.xpath(`//*[@role='progressbar'][@aria-valuenow='48']`);
  await driver.wait(until.elementLocated(bar), 60_000);
  await desktop.screenshot('first-start-environment');
  expect(toolchain!.requests()).toEqual([
    '/api/micromamba/linux-64/latest',
    '/files/micromamba.tar.bz2',
    '/dl/google-cloud-cli-linux-x86_64.tar.gz',
  ]);
  expect(await exists(join(dataRoot, 'mamba/bin/micromamba'))).toBe(true);
  const sandbox = (await standinCalls(home)).find(({ tool, args }) => tool === 'micromamba' && args[0] === 'create');
  expect(sandbox?.args).toEqual(expect.arrayContaining(['-p', join(dataRoot, 'env'), 'python=3.11']));
  toolchain!.release();

  await shown('Connect Google Earth Engine cloud compute', 'h1');
  expect(await exists(join(dataRoot, 'google-cloud-sdk/bin/gcloud'))).toBe(true);
  await desktop.screenshot('first-start-sign-in');
  await click(driver, button('Connect Google'));
  // The stand-in gcloud's link reaches the browser; the sign-in waits for its approval there.
  expect(await poll(driver, async () => (await openedLinks(home)).length > 0 && openedLinks(home))).toEqual([
    signInLink,
  ]);
  await shown('Running end-to-end verification with Google…', 'h1');
  await shown('Waiting for authorization…', 'button');
  await desktop.screenshot('first-start-signing-in');
  await approveSignIn(join(dataRoot, 'gcloud-config'), fake.signedInFiles[adcPath]!);

  await shown('Welcome back', 'h1');
  expect(JSON.parse(await readFile(join(home, adcPath), 'utf8'))).toEqual(JSON.parse(fake.signedInFiles[adcPath]));
  const logins = (await standinCalls(home)).filter(({ tool, args }) => tool === 'gcloud' && args.includes('login'));
  expect(logins.map(({ args }) => args)).toEqual([['auth', 'application-default', 'login']]);
  expect(logins[0]?.env.CLOUDSDK_CONFIG).toBe(join(dataRoot, 'gcloud-config'));
  await desktop.screenshot('first-start-hello');
  await click(driver, button('Enter workspace'));

  // The dashboard: the data root's volume, chosen, with the sandbox as "orbiquill"; the account signed in.
  const volume = await shown(home, 'button');
  expect(await volume.getAttribute('aria-pressed')).toBe('true');
  const row = By.xpath(`//*[contains(@class,'conda-env-item ')][.//*[normalize-space(.)='orbiquill']]`);
  await visible(driver, row, 60_000);
  expect((await texts(driver, row)).join()).toContain(join(dataRoot, 'env/bin/python'));
  expect(await driver.findElements(By.css('.conda-env-item'))).toHaveLength(1);
  const settings = JSON.parse(await readFile(join(home, '.config/com.ortwell.orbiquill/settings.json'), 'utf8'));
  expect(settings).toMatchObject({ welcome_completed: true, language: 'en-US' });
  await desktop.screenshot('first-start-dashboard');

  await click(driver, button('Projects'));
  await driver.wait(until.elementLocated(By.xpath(`//button[@aria-current='page'][normalize-space(.)='Projects']`)));
  await shown('researcher@example.org', 'button');
  // The account came from Google for the approved credentials, which the fake alone accepts.
  const tokens = (await fake.requests()).filter(({ api }) => api === 'ORBIQUILL_GOOGLE_OAUTH_URL');
  expect(tokens.map(({ method, path }) => `${method} ${path}`)).toContain('POST /token');
  // Neither the approved credentials nor the tokens that they gave are written to the log.
  const log = await readFile(join(home, '.local/state/Orbiquill/logs/orbiquill_app.log'), 'utf8');
  expect(log).toContain('Google Application Default Credentials 登录成功');
  const { refresh_token: refreshToken } = JSON.parse(fake.signedInFiles[adcPath]);
  for (const secret of [refreshToken, 'ya29.']) expect(log).not.toContain(secret);
  await desktop.screenshot('first-start-account');
});

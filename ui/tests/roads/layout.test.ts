// Every text whole, in the real window: the dashboard's views, their dialogs, the right pane's tabs and the settings
// tabs, in the five languages, both themes, at the window's default size and at 1280 × 720.
import { existsSync } from 'node:fs';
import { readdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { Key, type WebDriver } from 'selenium-webdriver';
import { afterEach, expect, it } from 'vitest';
import { By, button, click, gone, literal, poll, startDesktop, visible, type Desktop } from '../support/desktop';
import { createdRow, createEnvironment, envRow } from '../support/desktop-views';
import { signedInHome, startGoogleFake } from '../support/google-fake';
import { contrastOf } from '../support/contrast';
import { layoutFaults } from '../support/layout-check';

let desktop: Desktop | undefined;
afterEach(async () => desktop?.end());
const contrasts: Record<string, number> = {};

const languages = [
  { code: 'en-US', name: 'English' },
  { code: 'zh-CN', name: '简体中文' },
  { code: 'zh-HK', name: '繁體中文' },
  { code: 'es-ES', name: 'Español' },
  { code: 'fr-FR', name: 'Français' },
];

/** Texts and controls of our own colours, where each place shows them, and the contrast that each must reach. */
const measured: Record<string, { name: string; selector: string; part?: 'border'; least: number }[]> = {
  'create-environment dialog': [
    { name: 'hint', selector: '.env-dialog__hint', least: 4.5 },
    { name: 'label on the accent', selector: '.env-dialog__button--primary', least: 4.5 },
  ],
  'template dialog': [{ name: 'package search hint', selector: '.package-search__hint', least: 4.5 }],
  projects: [{ name: '"ACTIVE" badge', selector: '.project-card__state--active', least: 4.5 }],
  'create-project dialog': [
    { name: 'field hint', selector: '.project-field__hint', least: 4.5 },
    { name: 'label on the accent', selector: '.add-project__button--primary', least: 4.5 },
  ],
  'settings tab 5': [{ name: 'About initials', selector: '.about__avatar', least: 4.5 }],
};

const shown = (css: string) => By.css(css);
const navChild = (index: number) => By.xpath(`(//*[contains(@class,'nav-item--child')])[${index}]`);

async function escape(driver: WebDriver, dialog: By): Promise<void> {
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await gone(driver, dialog);
}

/**
 * Walks the main window's views, dialogs and right-pane tabs, then the settings window's tabs, and notes every fault
 * under the place where it shows.
 */
async function walk(desktop: Desktop, pass: string, found: string[], theme: string): Promise<void> {
  const { driver } = desktop;
  const note = async (place: string) => {
    for (const { kind, text, at } of await layoutFaults(driver)) found.push(`${pass} ${place}: ${kind} ${at} ${text}`);
    for (const { name, selector, part, least } of measured[place] ?? []) {
      const ratio = await contrastOf(driver, selector, part);
      contrasts[`${name} (${theme})`] = ratio;
      if (ratio < least) found.push(`${pass} ${place}: ${name} at ${ratio}:1, under ${least}:1`);
    }
    if (process.env.ORBIQUILL_LAYOUT_SHOTS) await desktop.screenshot(`layout ${pass} ${place}`.replace(/\W+/g, '-'));
  };
  const main = await driver.getWindowHandle();

  // Environments, the selected environment's files, and the two dialogs.
  await click(driver, navChild(1));
  await click(driver, envRow('lab'));
  await visible(driver, shown('.right-pane tbody td'));
  await note('environments');
  await click(driver, shown('.conda-env__action'));
  await visible(driver, shown('.add-conda-modal'));
  await note('create-environment dialog');
  await escape(driver, shown('.add-conda-modal'));
  await click(driver, shown('.env-packages__add'));
  const packages = shown('.env-dialog:not(.add-conda-modal)');
  await visible(driver, packages);
  await note('add-packages dialog');
  await escape(driver, packages);
  await click(driver, shown('.conda-env-item__more'));
  await click(driver, shown('.context-menu__item--danger'));
  const confirm = shown('.confirm-modal [role=dialog]');
  await visible(driver, confirm);
  await note('confirm dialog');
  // Without a GPU the engine draws no blur behind a dialog; the host says so, and the mask alone then dims the page.
  const [flat, mask] = await driver.executeScript<[boolean, string]>(() => [
    document.documentElement.getAttribute('data-backdrop') === 'flat',
    getComputedStyle(document.querySelector('.confirm-modal__mask')!).backgroundColor,
  ]);
  const alpha = Number(/rgba\([^)]*,\s*([\d.]+)\)/.exec(mask)?.[1] ?? 1);
  if (flat !== !existsSync('/dev/dri')) found.push(`${pass} confirm dialog: the host misstates whether it draws blur`);
  if (flat && alpha < 0.4) found.push(`${pass} confirm dialog: a mask of ${mask} with no blur drawn`);
  await escape(driver, confirm);

  // Templates: a preset's packages, and the template dialog.
  await click(driver, navChild(2));
  await click(driver, shown('.template-card'));
  await visible(driver, shown('.right-pane tbody td'));
  await note('templates');
  await click(driver, shown('.conda-template__action'));
  await visible(driver, shown('.template-dialog'));
  await note('template dialog');
  await escape(driver, shown('.template-dialog'));

  // Projects: the project's overview with its members, its tasks and its budget, and the create dialog.
  await click(driver, navChild(3));
  const chip = shown('.disk-list-name--account');
  if ((await driver.findElements(shown('.project-card'))).length === 0) await click(driver, chip);
  await click(driver, shown('.project-card'));
  // The members' table, whose roles and addresses are identifiers.
  await visible(driver, shown('.right-pane .identifier'));
  await note('projects');
  // Each tab once its content has come: the tasks once they can be refreshed, the budget once its gauge is drawn.
  for (const [index, tab, drawn] of [
    [2, 'tasks', '.right-pane .gee-task__refresh:enabled'],
    [3, 'budget', '.right-pane .eecu-gauge canvas'],
  ] as const) {
    const item = shown(`.right-pane [role=tab]:nth-of-type(${index})`);
    await click(driver, item);
    await poll(driver, async () => (await driver.findElement(item).getAttribute('aria-selected')) === 'true');
    await visible(driver, shown(drawn));
    await gone(driver, shown('.right-pane [role=status]'));
    await note(`projects ${tab}`);
  }
  await click(driver, shown('.gee-env__add'));
  const create = shown('.add-project-modal, [role=dialog][aria-modal=true]');
  await visible(driver, create);
  await note('create-project dialog');
  await escape(driver, create);

  // The settings window, each of its tabs.
  await click(driver, shown('.nav-item--settings'));
  const settings = await poll(driver, async () => (await driver.getAllWindowHandles()).find((h) => h !== main));
  await driver.switchTo().window(settings);
  const tabs = await poll(driver, async () => {
    const found = await driver.findElements(shown('.settings-tab'));
    return found.length ? found.length : undefined;
  });
  for (let index = 1; index <= tabs; index++) {
    const tab = shown(`.settings-tabs > .settings-tab:nth-child(${index})`);
    await click(driver, tab);
    await poll(driver, async () => (await driver.findElement(tab).getAttribute('aria-selected')) === 'true');
    await note(`settings tab ${index}`);
  }
  await driver.switchTo().window(main);
}

/** Chooses the language and theme in the settings window, which the main window follows. */
async function choose(desktop: Desktop, language: string, theme: string): Promise<void> {
  const { driver } = desktop;
  const main = await driver.getWindowHandle();
  const handles = await driver.getAllWindowHandles();
  const settings = handles.find((h) => h !== main)!;
  await driver.switchTo().window(settings);
  await click(driver, By.css('.settings-tabs > .settings-tab:first-child'));
  await click(driver, By.css(`input[name=settings-theme][value=${theme}]`));
  await click(
    driver,
    By.xpath(
      `//*[contains(@class,'settings-form-row')][.//input[@name='settings-theme']]/following-sibling::*[1]//button`,
    ),
  );
  await click(driver, By.xpath(`//*[@role='option'][normalize-space(.)='${language}']`));
  await driver
    .findElement(By.css('body'))
    .sendKeys(Key.ESCAPE)
    .catch(() => undefined);
  await driver.switchTo().window(main);
  await poll(driver, async () => (await driver.getAllWindowHandles()).length === 1);
  await poll(driver, async () => (await driver.executeScript<string>('return document.documentElement.lang')) !== '');
}

/**
 * Gives the packages of the environment the sizes that real ones have, from bytes to hundreds of megabytes, and
 * waits until its details show them.
 */
async function sizePackages(desktop: Desktop, name: string): Promise<void> {
  const meta = join(desktop.home, '.local/share/Orbiquill/envs', name, 'conda-meta');
  const sizes = [46_452_326, 1_047_552, 512, 104_857_600, 734_003, 5_242_880, 1_572_864_000];
  const records = (await readdir(meta)).filter((file) => file.endsWith('.json'));
  for (const [index, file] of records.entries()) {
    const record = JSON.parse(await readFile(join(meta, file), 'utf8'));
    await writeFile(join(meta, file), JSON.stringify({ ...record, size: sizes[index % sizes.length] }));
  }
  const { driver } = desktop;
  await click(driver, button('Refresh environments'));
  await click(driver, envRow(name));
  await visible(driver, By.xpath(`//*[contains(@class,'right-pane')]//td[normalize-space(.)=${literal('44.3 MB')}]`));
}

// The default window is the configured minimum on a screen that holds it; the other is a small laptop's.
for (const [size, screen] of [
  ['default', '1920x1080'],
  ['1280x720', '1280x720'],
] as const) {
  it(`shows every text whole at the ${size} size`, async () => {
    const fake = await startGoogleFake();
    await fake.send({
      cmd: 'project',
      id: 'flood-study-abc123',
      name: 'Flood Study',
      labels: { 'orbiquill-purpose': 'noncommercial' },
      bindings: [
        { role: 'roles/earthengine.viewer', members: ['user:researcher@example.org'] },
        { role: 'roles/serviceusage.serviceUsageConsumer', members: ['user:a.long.name.of.a.colleague@example.org'] },
      ],
    });
    const start = size === 'default' ? 0 : 1;
    desktop = await startDesktop({
      screen,
      settings: { theme: start ? 'dark' : 'light', language: 'en-US', welcome_completed: true },
      prepare: (home) => signedInHome(home, fake),
    });
    await createEnvironment(desktop, 'lab', { template: 'Basic geospatial analysis' });
    await createdRow(desktop.driver, 'lab');
    await sizePackages(desktop, 'lab');
    const found: string[] = [];
    for (const [index, { code }] of languages.entries()) {
      const theme = (index + start) % 2 ? 'dark' : 'light';
      await walk(desktop, `${code} ${theme}`, found, theme);
      if (index === 0 || code === 'fr-FR') await desktop.screenshot(`layout-${size}-${code}`);
      const next = languages[index + 1];
      if (next) await choose(desktop, next.name, (index + start + 1) % 2 ? 'dark' : 'light');
      else await desktop.driver.switchTo().window((await desktop.driver.getAllWindowHandles())[0]!);
    }
    if (process.env.ORBIQUILL_LAYOUT_SHOTS) console.table(contrasts);
    expect(found).toEqual([]);
  });
}

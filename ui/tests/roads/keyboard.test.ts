// The dashboard from the keyboard alone, in the real window: each view's row menu (open, move, export, delete and
// confirm) and each dialog's focus on open, Tab cycle and Escape.
import { readdir, writeFile } from 'node:fs/promises';
import { extname, join } from 'node:path';
import { Key, type WebDriver } from 'selenium-webdriver';
import { afterEach, expect, it } from 'vitest';
import { By, gone, literal, poll, startDesktop, type Desktop } from '../support/desktop';
import { createdRow, envRow, envRowPath, packageOption } from '../support/desktop-views';
import { fixtureVolume } from '../support/fixture-volume';
import { signedInHome, startGoogleFake } from '../support/google-fake';

let desktop: Desktop | undefined;
afterEach(async () => desktop?.end());

const stored = { theme: 'light', language: 'en-US', welcome_completed: true };

/** Presses the keys one after another where the focus is; `Key.SHIFT` first holds Shift for the rest. */
async function press(driver: WebDriver, ...keys: string[]): Promise<void> {
  const shift = keys[0] === Key.SHIFT;
  const actions = driver.actions();
  if (shift) actions.keyDown(Key.SHIFT);
  for (const key of shift ? keys.slice(1) : keys) actions.sendKeys(key);
  if (shift) actions.keyUp(Key.SHIFT);
  await actions.perform();
}

/** What has the focus, as a user reads it: its label, placeholder or text. */
const focused = (driver: WebDriver) =>
  driver.executeScript<string>(
    'const e = document.activeElement; if (!e) return "";' +
      "const by = e.getAttribute('aria-labelledby'); const label = by && document.getElementById(by);" +
      "return e.getAttribute('aria-label') || (label && label.textContent.trim()) || e.getAttribute('placeholder') ||" +
      " e.textContent.replace(/\\s+/g, ' ').trim();",
  );

/** Waits until the focus is on the control that reads `name`. */
async function focusIs(driver: WebDriver, name: string): Promise<void> {
  let last = '';
  await driver.wait(async () => (last = await focused(driver)) === name, 10_000).catch(() => undefined);
  expect(last).toBe(name);
}

/**
 * Presses Tab (or Shift+Tab) until the focus is on the control that reads `target` (that starts so, for a `prefix`)
 * or that `target` finds, as a user who looks for it would.
 */
async function tabTo(
  driver: WebDriver,
  target: string | By,
  { backwards = false, prefix = false } = {},
): Promise<void> {
  const reached = async () => {
    if (typeof target !== 'string') {
      const [element] = await driver.findElements(target);
      return (
        Boolean(element) && driver.executeScript<boolean>('return arguments[0] === document.activeElement;', element)
      );
    }
    const now = await focused(driver);
    return prefix ? now.startsWith(target) : now === target;
  };
  for (let step = 0; step < 80; step++) {
    if (await reached()) return;
    await press(driver, ...(backwards ? [Key.SHIFT, Key.TAB] : [Key.TAB]));
  }
  expect(await focused(driver), `looking for ${target}`).toBe(String(target));
}

/** Waits until the focus is on the element that the locator finds, or, `within`, inside it. */
async function focusOn(driver: WebDriver, locator: By, { within = false } = {}): Promise<void> {
  const on = async () => {
    const [element] = await driver.findElements(locator);
    return (
      Boolean(element) &&
      driver.executeScript<boolean>(
        'const e = document.activeElement;' +
          'return e !== document.body && (arguments[1] ? arguments[0].contains(e) : arguments[0] === e);',
        element,
        within,
      )
    );
  };
  await poll(driver, on).catch(() => undefined);
  expect(await on(), `the focus is on ${await focused(driver)}`).toBe(true);
}

/** Goes once round the dialog with Tab: it stays inside, and comes back to where it began. */
async function tabCycle(driver: WebDriver, dialog: By, shift = false): Promise<string[]> {
  const start = await focused(driver);
  const seen: string[] = [];
  for (let step = 0; step < 30; step++) {
    await press(driver, ...(shift ? [Key.SHIFT, Key.TAB] : [Key.TAB]));
    const inside = await driver.executeScript<boolean>(
      'return arguments[0].contains(document.activeElement);',
      await driver.findElement(dialog),
    );
    expect(inside, `Tab left the dialog after ${seen.join(', ')}`).toBe(true);
    const now = await focused(driver);
    if (now === start) return seen;
    seen.push(now);
  }
  throw new Error(`Tab never came back to ${start}: ${seen.join(', ')}`);
}

const dialogNamed = (name: string) => By.xpath(`//*[@role='dialog'][@aria-label=${literal(name)}]`);
const menuItems = By.css('[role=menu]:not([style*="display: none"]) [role=menuitem]');

/** The menu's items, once it is shown. */
async function openMenuItems(driver: WebDriver): Promise<string[]> {
  return poll(driver, async () => {
    const items = await driver.findElements(menuItems);
    const texts = await Promise.all(items.map((item) => item.getText()));
    return texts.length > 0 ? texts : undefined;
  });
}

/** Opens the row menu on the focused button with `how`, and walks its items with the arrows, Home and End. */
async function walkMenu(driver: WebDriver, how: string, items: string[]): Promise<void> {
  await press(driver, how);
  expect(await openMenuItems(driver)).toEqual(items);
  await focusIs(driver, items[0]!);
  const last = items.at(-1)!;
  await press(driver, Key.ARROW_DOWN);
  await focusIs(driver, items[1 % items.length]!);
  await press(driver, Key.END);
  await focusIs(driver, last);
  await press(driver, Key.ARROW_DOWN);
  await focusIs(driver, items[0]!);
  await press(driver, Key.ARROW_UP);
  await focusIs(driver, last);
  await press(driver, Key.HOME);
  await focusIs(driver, items[0]!);
}

/** Chooses the item `name` of the open menu from the keyboard, with Enter or `key`. */
async function chooseItem(driver: WebDriver, name: string, key: string = Key.ENTER): Promise<void> {
  for (let step = 0; step < 5 && (await focused(driver)) !== name; step++) await press(driver, Key.ARROW_DOWN);
  await focusIs(driver, name);
  await press(driver, key);
}

/** Answers the open confirmation: the focus starts on Cancel; Tab goes round both buttons. */
async function confirmWith(driver: WebDriver, answer: string): Promise<void> {
  const confirm = By.css('.confirm-modal [role=dialog]');
  await focusIs(driver, 'Cancel');
  expect(await tabCycle(driver, confirm)).toEqual([answer]);
  expect(await tabCycle(driver, confirm, true)).toEqual([answer]);
  await press(driver, Key.TAB);
  await focusIs(driver, answer);
  await press(driver, Key.ENTER);
  await gone(driver, confirm);
}

/** Waits until the confirmation has faded in, for a picture of it. */
const fadedIn = (driver: WebDriver) =>
  poll(driver, () =>
    driver.executeScript<boolean>(
      "const modal = document.querySelector('.confirm-modal'); return !!modal && getComputedStyle(modal).opacity === '1';",
    ),
  );

const downloads = (home: string) => join(home, 'Downloads');
const downloaded = async (driver: WebDriver, home: string, file: string) =>
  poll(driver, async () => (await readdir(downloads(home)).catch((): string[] => [])).includes(file));

/**
 * Imports a blank file from the keyboard, twice: its error takes the focus on its Close button, and Escape, then Enter,
 * close it and give the focus back to Import.
 */
async function refuseImport(
  { driver, home, shown, screenshot }: Desktop,
  { file, message, shownAs, picture }: { file: string; message: string; shownAs: string; picture: string },
): Promise<void> {
  const path = join(home, file);
  await writeFile(path, ' \n');
  for (const key of [Key.ESCAPE, Key.ENTER]) {
    await tabTo(driver, 'Import');
    await driver.findElement(By.css(`input[type=file][accept*="${extname(file)}"]`)).sendKeys(path);
    await shown(message);
    await focusIs(driver, 'Close');
    if (key === Key.ESCAPE) await screenshot(picture);
    await press(driver, key);
    await gone(driver, By.css(shownAs));
    await focusIs(driver, 'Import');
  }
}

it('works the Environments and Templates views, their row menus and dialogs, from the keyboard', async () => {
  desktop = await startDesktop({ settings: stored, prepare: fixtureVolume });
  const { driver, home, shown } = desktop;
  await shown('No Conda environments found.');

  // The create-environment dialog: its name field takes the focus, Tab goes round it, Escape closes it.
  await tabTo(driver, 'Add environment');
  await press(driver, Key.ENTER);
  const create = dialogNamed('Add environment');
  await focusIs(driver, 'e.g. geo_data');
  await press(driver, 'lab1');
  expect(await tabCycle(driver, create)).toEqual(['Python version', 'Research package template', 'Close', 'Confirm']);
  expect(await tabCycle(driver, create, true)).toEqual([
    'Confirm',
    'Close',
    'Research package template',
    'Python version',
  ]);
  await press(driver, Key.ESCAPE);
  await gone(driver, create);
  await focusIs(driver, 'Add environment');
  await press(driver, Key.ENTER);
  await focusIs(driver, 'e.g. geo_data');
  await press(driver, 'lab1', Key.ENTER);
  // The creation disables "Add environment": the focus stays in the view, and goes back to it once it is done.
  await gone(driver, create);
  await focusOn(driver, By.css('.conda-env'), { within: true });
  await createdRow(driver, 'lab1');
  await focusIs(driver, 'Add environment');
  await desktop.screenshot('keyboard-environment-created');

  // Enter on the row selects it; its menu button follows. ArrowDown opens the menu on its first item.
  await tabTo(driver, envRow('lab1'), { backwards: true });
  await press(driver, Key.ENTER);
  await shown('lab1', 'h2');
  const envMoreName = 'Environment actions: lab1';
  await tabTo(driver, envMoreName);
  await walkMenu(driver, Key.ARROW_DOWN, ['Export', 'Delete']);
  await desktop.screenshot('keyboard-environment-menu');
  await chooseItem(driver, 'Export');
  await focusIs(driver, envMoreName);
  await downloaded(driver, home, 'lab1.environment.yml');
  // The export ends before the next change can start.
  const envMore = By.xpath(`${envRowPath('lab1')}//button[@aria-label=${literal(envMoreName)}]`);
  await poll(driver, async () => (await driver.findElement(envMore)).isEnabled());
  await walkMenu(driver, Key.ENTER, ['Export', 'Delete']);
  await press(driver, Key.ESCAPE);
  await gone(driver, menuItems);
  await focusIs(driver, envMoreName);

  // The add-packages dialog, from the right pane: the search field takes the focus.
  await tabTo(driver, 'Add packages');
  await press(driver, Key.ENTER);
  const packages = dialogNamed('Edit packages');
  await focusIs(driver, 'Type at least 3 characters to search');
  // Nothing to confirm yet: the cycle passes the buttons' Close only.
  expect(await tabCycle(driver, packages)).toContain('Close');
  await press(driver, Key.ESCAPE);
  await gone(driver, packages);
  await focusIs(driver, 'Add packages');

  // Space opens the menu too; Delete asks first.
  await tabTo(driver, envMoreName, { backwards: true });
  await walkMenu(driver, ' ', ['Export', 'Delete']);
  await chooseItem(driver, 'Delete');
  await shown('All local configuration and dependencies in “lab1” will be permanently removed.');
  await fadedIn(driver);
  await desktop.screenshot('keyboard-environment-delete');
  await confirmWith(driver, 'Delete');
  await gone(driver, envRow('lab1'));
  // The deleted row was the only one: the focus goes to the view's add button.
  await focusIs(driver, 'Add environment');

  // A refused import file: its alert takes the focus, and Escape or Enter on its button closes it.
  await refuseImport(desktop, {
    file: 'blank.yml',
    message: 'Import failed. Please check the file contents.',
    shownAs: '.conda-env-import-error',
    picture: 'keyboard-environment-import-failed',
  });

  // The template dialog, made from the keyboard: name, description and a package chosen from the search.
  await tabTo(driver, 'Templates');
  await press(driver, Key.ENTER);
  await shown('Templates', 'h1');
  await tabTo(driver, 'Add template');
  await press(driver, Key.ENTER);
  const template = dialogNamed('New template');
  await focusIs(driver, 'e.g. my_stack');
  await press(driver, 'Vector');
  expect(await tabCycle(driver, template)).toEqual([
    'Briefly describe the purpose',
    'Python version',
    'Type at least 3 characters to search',
    'Close',
  ]);
  await press(driver, Key.TAB, 'Vector work', Key.TAB);
  await focusIs(driver, 'Python version');
  // The version list opens on Enter, and Escape closes only it.
  await press(driver, Key.ENTER);
  await driver.findElement(By.css('.python-select__menu'));
  await press(driver, Key.ESCAPE);
  await gone(driver, By.css('.python-select__menu'));
  await press(driver, Key.TAB, 'gdal');
  await driver.wait(async () => (await driver.findElements(packageOption('gdal'))).length > 0, 30_000);
  await press(driver, Key.ENTER);
  await shown('gdal', 'span');
  await desktop.screenshot('keyboard-template-dialog');
  await tabTo(driver, 'Confirm');
  await press(driver, Key.ENTER);
  await gone(driver, template);
  // The view loads its list again, which it draws anew, its buttons too.
  await shown('Vector', 'h3');

  // A card is chosen with Space or Enter.
  const card = (name: string) =>
    By.xpath(`//li[contains(@class,'template-card')][.//h3[normalize-space(.)=${literal(name)}]]`);
  await tabTo(driver, card('Basic geospatial analysis'), { backwards: true });
  await press(driver, ' ');
  await shown('Basic geospatial analysis', 'h2');
  await tabTo(driver, card('Vector'));
  await press(driver, Key.ENTER);
  await shown('Vector', 'h2');
  await desktop.screenshot('keyboard-template-card');

  // Its row menu: Export, Edit (a dialog that gives the focus back to the button), then Delete.
  const more = 'More actions: Vector';
  await tabTo(driver, more);
  await walkMenu(driver, Key.ENTER, ['Export', 'Edit', 'Delete']);
  await chooseItem(driver, 'Export');
  await downloaded(driver, home, 'Vector.oqt');
  await focusIs(driver, more);
  await poll(driver, async () => (await driver.findElement(By.xpath(`//button[@aria-label='${more}']`))).isEnabled());
  await walkMenu(driver, Key.ARROW_DOWN, ['Export', 'Edit', 'Delete']);
  // Space chooses too, and its release on the button, which has the focus again, opens nothing.
  await chooseItem(driver, 'Edit', ' ');
  const edit = dialogNamed('Edit template');
  await focusIs(driver, 'e.g. my_stack');
  expect(await driver.findElements(menuItems)).toEqual([]);
  await press(driver, Key.ESCAPE);
  await gone(driver, edit);
  await focusIs(driver, more);
  await walkMenu(driver, Key.ARROW_DOWN, ['Export', 'Edit', 'Delete']);
  await chooseItem(driver, 'Delete');
  // Escape answers the confirmation with Cancel, and the template stays.
  await focusIs(driver, 'Cancel');
  await press(driver, Key.ESCAPE);
  await gone(driver, By.css('.confirm-modal [role=dialog]'));
  await focusIs(driver, more);
  await walkMenu(driver, Key.ARROW_DOWN, ['Export', 'Edit', 'Delete']);
  await chooseItem(driver, 'Delete');
  await confirmWith(driver, 'Delete');
  await gone(driver, By.xpath(`//button[@aria-label='${more}']`));
  // The deleted card was the last: the focus goes to the one before.
  await focusOn(driver, card('Remote sensing AI & spatial ML'));

  // A refused template file: its overlay covers the window and takes the focus, and Escape or Enter on its button
  // closes it.
  await refuseImport(desktop, {
    file: 'empty.oqt',
    message: 'Failed to import template',
    shownAs: '.import-overlay',
    picture: 'keyboard-template-import-failed',
  });
});

it('works the Projects view, its row menu and the create-project dialog, from the keyboard', async () => {
  const fake = await startGoogleFake();
  await fake.send({ cmd: 'billing', id: '01A-OPEN', name: 'Lab grant', open: true });
  await fake.send({ cmd: 'project', id: 'flood-study-abc123', name: 'Flood Study', labels: { 'orbiquill-app': 'x' } });
  desktop = await startDesktop({
    settings: stored,
    prepare: (home) => signedInHome(home, fake),
  });
  const { driver, shown } = desktop;
  await shown('Projects', 'span');
  await tabTo(driver, 'Projects');
  await press(driver, Key.ENTER);
  await shown('Which stretch of space-time shall we cross today?');
  await tabTo(driver, 'researcher@example.org', { prefix: true });
  await press(driver, Key.ENTER);
  await shown('Flood Study', 'span');

  // The create-project dialog takes the focus from "Add project", keeps it, and gives it back on Escape.
  await tabTo(driver, 'Add project');
  await press(driver, Key.ENTER);
  const create = dialogNamed('Create Google Cloud project');
  await focusIs(driver, 'e.g. My GEE Project');
  await shown('Lab grant', 'button');
  const round = await tabCycle(driver, create);
  // Confirm waits for a name; the read-only id and purpose are no stops.
  expect(round).toEqual(expect.arrayContaining(['Billing account', 'Role template', 'Enabled APIs']));
  expect(round.at(-1)).toBe('Close');
  expect(round).not.toContain('Generated after you enter a display name');
  await tabTo(driver, 'Billing account');
  await press(driver, Key.ENTER);
  await driver.findElement(By.css('.project-dropdown__menu'));
  // The first Escape closes the drop-down, the second the dialog.
  await press(driver, Key.ESCAPE);
  await gone(driver, By.css('.project-dropdown__menu'));
  await driver.findElement(create);
  await press(driver, Key.ESCAPE);
  await gone(driver, create);
  await focusIs(driver, 'Add project');

  // The row menu holds one item: deletion, asked first.
  const more = 'Project actions: Flood Study';
  await tabTo(driver, more, { backwards: true });
  await walkMenu(driver, Key.ARROW_DOWN, ['Delete project']);
  await press(driver, Key.TAB);
  await gone(driver, menuItems);
  await focusIs(driver, more);
  await walkMenu(driver, Key.ENTER, ['Delete project']);
  await chooseItem(driver, 'Delete project');
  await shown('“Flood Study” will be deleted from Google Cloud (moves to pending deletion).');
  await fadedIn(driver);
  await desktop.screenshot('keyboard-project-delete');
  await confirmWith(driver, 'Delete project');
  await poll(driver, async () =>
    (await fake.requests()).some(
      ({ method, path }) => method === 'DELETE' && path.endsWith('/projects/flood-study-abc123'),
    ),
  );
  // The deleted project was the only one: the focus goes to the view's add button.
  await gone(driver, By.xpath(`//button[@aria-label=${literal(more)}]`));
  await focusIs(driver, 'Add project');
});

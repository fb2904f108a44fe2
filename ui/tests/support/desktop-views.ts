// What several roads through the real window share: the views' rows and options as a user finds them, and the
// steps that set up what a road is about.
import { access, mkdir, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import type { WebDriver } from 'selenium-webdriver';
import { expect } from 'vitest';
import { By, button, click, isStale, literal, until, type Desktop } from './desktop';

export const exists = (path: string) =>
  access(path).then(
    () => true,
    () => false,
  );

/** The XPath of an environment's row once it is no longer being created. */
export const envRowPath = (name: string) =>
  `//*[contains(@class,'conda-env-item ') and not(contains(@class,'--creating'))][.//*[normalize-space(.)=${literal(name)}]]`;
export const envRow = (name: string) => By.xpath(envRowPath(name));

/** A package search's result for the package of this name. */
export const packageOption = (name: string) =>
  By.xpath(
    `//*[@role='option'][.//*[contains(@class,'package-search__name') and normalize-space(.)=${literal(name)}]]`,
  );

/**
 * The texts of the elements that the locator finds, as a user reads them. A view that renders again between the
 * finding and the reading leaves stale elements behind, so the reading starts over then.
 */
export async function texts(driver: WebDriver, locator: By): Promise<string[]> {
  for (let attempt = 1; ; attempt++) {
    const elements = await driver.findElements(locator);
    try {
      return await Promise.all(
        elements.map(async (element) =>
          ((await element.getAttribute('textContent')) ?? '').replace(/\s+/g, ' ').trim(),
        ),
      );
    } catch (error) {
      if (!isStale(error) || attempt === 5) throw error;
    }
  }
}

/** Waits until the locator's texts are `expected`, and says what they were if they never are. */
export async function settles(driver: WebDriver, locator: By, expected: string[]): Promise<void> {
  let last: string[] = [];
  await driver
    .wait(
      async () => (last = await texts(driver, locator).catch(() => last)).join('\n') === expected.join('\n'),
      30_000,
    )
    .catch(() => undefined);
  expect(last).toEqual(expected);
}

/** The user's wish for less motion, which the web view follows: the welcome's Next button would bounce forever. */
export async function lessMotion(home: string): Promise<void> {
  const file = join(home, '.config/gtk-3.0/settings.ini');
  await mkdir(dirname(file), { recursive: true });
  await writeFile(file, '[Settings]\ngtk-enable-animations=false\n');
}

/** Creates an environment through the Environments view's dialog and waits for its row. */
export async function createEnvironment(
  desktop: Desktop,
  name: string,
  { python = '3.11', template, shot }: { python?: string; template?: string; shot?: string } = {},
): Promise<void> {
  const { driver, shown } = desktop;
  await click(driver, button('Add environment'));
  await (await shown('Environment name', 'label')).findElement(By.css('input')).sendKeys(name);
  await click(driver, button('Python version'));
  await click(driver, By.xpath(`//*[@role='option' and normalize-space(.)=${literal(python)}]`));
  if (template) {
    await click(driver, button('Research package template'));
    await click(driver, By.xpath(`//*[@role='option' and normalize-space(.)=${literal(template)}]`));
  }
  if (shot) await desktop.screenshot(shot);
  await click(driver, button('Confirm'));
}

/** Waits for the finished row of the environment. */
export const createdRow = (driver: WebDriver, name: string) => driver.wait(until.elementLocated(envRow(name)), 60_000);

/**
 * Fills the Templates view's Add template dialog: a name, a description and packages chosen from the search;
 * `typed` runs after each package's name is typed, before its result is chosen.
 */
export async function fillTemplate(
  desktop: Desktop,
  { name, description, packages }: { name: string; description: string; packages: string[] },
  typed?: (name: string) => Promise<unknown>,
): Promise<void> {
  const { driver } = desktop;
  await click(driver, button('Add template'));
  await (await driver.wait(until.elementLocated(By.id('template-name')), 30_000)).sendKeys(name);
  await driver.findElement(By.id('template-desc')).sendKeys(description);
  const search = await driver.findElement(By.css('.template-dialog [role=combobox]'));
  for (const one of packages) {
    await search.clear();
    await search.sendKeys(one);
    await typed?.(one);
    await click(driver, packageOption(one));
  }
  await settles(driver, By.css('.template-chip__name'), packages);
}

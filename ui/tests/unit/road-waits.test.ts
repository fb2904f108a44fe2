// The roads' waits: a page that draws an element anew between two driver calls makes the driver answer with a stale
// element, which a wait takes as "not yet".
import type { WebDriver, WebElement } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { By, gone, poll, visible } from '../support/desktop';

const stale = () => Object.assign(new Error('stale element reference'), { name: 'StaleElementReferenceError' });

/** An element that is shown. */
const element = () => ({ isDisplayed: async () => true }) as unknown as WebElement;

/** A driver whose finds answer in turn, 'stale' for a stale element; its wait polls as the real one does. */
function driverAnswering(...finds: (WebElement[] | 'stale')[]): WebDriver & { finds: number } {
  const driver = {
    finds: 0,
    async wait(condition: () => Promise<unknown>) {
      for (let round = 0; round < 10; round++) {
        const value = await condition();
        if (value) return value;
      }
      throw new Error('timed out');
    },
    async findElements() {
      driver.finds++;
      const next = finds.length > 1 ? finds.shift()! : finds[0]!;
      if (next === 'stale') throw stale();
      return next;
    },
  };
  return driver as unknown as WebDriver & { finds: number };
}

describe('a wait of the roads', () => {
  const locator = By.css('.row');

  it.each([
    ['gone, after a stale find', driverAnswering('stale', [element()], []), gone, 3],
    ['visible, after a stale find', driverAnswering('stale', [element()]), visible, 2],
  ] as const)('goes on: %s', async (_, driver, wait, finds) => {
    await wait(driver, locator);
    expect(driver.finds).toBe(finds);
  });

  it('polls again after a stale probe', async () => {
    let calls = 0;
    const probe = async () => {
      if (calls++ === 0) throw stale();
      return 'found';
    };
    expect(await poll(driverAnswering([]), probe)).toBe('found');
  });
});

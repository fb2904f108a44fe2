// Contrast ratios (WCAG 2) from the colours that the window renders: an element's text, or its border, against the
// backgrounds under it, each composed over the ones of its ancestors.
import type { WebDriver } from 'selenium-webdriver';

/** Runs in the page: the ratio for the first element that `selector` finds, or 0 when there is none. */
function measure(selector: string, part: 'text' | 'border'): number {
  type Colour = [number, number, number, number];
  const parse = (text: string): Colour => {
    const numbers = (text.match(/[\d.]+/g) ?? []).map(Number);
    if (text.startsWith('color(')) {
      const [r = 0, g = 0, b = 0, a = 1] = numbers;
      return [r * 255, g * 255, b * 255, a];
    }
    if (text === 'transparent' || numbers.length < 3) return [0, 0, 0, 0];
    const [r = 0, g = 0, b = 0, a = 1] = numbers;
    return [r, g, b, a];
  };
  const over = ([r, g, b, a]: Colour, [br, bg, bb]: Colour): Colour => [
    r * a + br * (1 - a),
    g * a + bg * (1 - a),
    b * a + bb * (1 - a),
    1,
  ];
  const below = (element: Element | null): Colour => {
    if (!element) return [255, 255, 255, 1];
    const own = parse(getComputedStyle(element).backgroundColor);
    return own[3] >= 1 ? own : over(own, below(element.parentElement));
  };
  const luminance = ([r, g, b]: Colour) => {
    const channel = (value: number) => {
      const c = value / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const element = document.querySelector(selector);
  if (!element) return 0;
  const style = getComputedStyle(element);
  const background = part === 'text' ? below(element) : below(element.parentElement);
  const colour = over(parse(part === 'text' ? style.color : style.borderTopColor), background);
  const [light, dark] = [luminance(colour), luminance(background)].sort((a, b) => b - a);
  return Math.round(((light! + 0.05) / (dark! + 0.05)) * 100) / 100;
}

/** The contrast of the element's text (or border) as rendered; 0 when the element is not there. */
export const contrastOf = (driver: WebDriver, selector: string, part: 'text' | 'border' = 'text') =>
  driver.executeScript<number>(`return (${measure.toString()})(arguments[0], arguments[1]);`, selector, part);

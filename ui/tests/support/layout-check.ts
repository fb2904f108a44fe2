// Whether the texts that a window shows are whole: none cut by the box that holds it, none broken inside a word or
// between a number and its unit.
import type { WebDriver } from 'selenium-webdriver';

export interface LayoutFault {
  kind: 'cut' | 'broken';
  text: string;
  /** The element that holds the text, as tag and classes. */
  at: string;
}

/** Runs in the page: every shown text node, checked where it is drawn. */
function findFaults(): LayoutFault[] {
  const faults: LayoutFault[] = [];
  const cjk = /[\u2e80-\u9fff\uf900-\ufaff\uff00-\uffef\u3000-\u303f]/;
  const letter = /[\p{L}\p{N}]/u;
  // The units that follow a number: sizes and compute.
  const unit = /^(B|KB|MB|GB|TB|EECU·[hs])(?![\p{L}\p{N}])/u;
  const describe = (element: Element) =>
    `${element.tagName.toLowerCase()}${[...element.classList].map((name) => `.${name}`).join('')}`;
  const blockOf = (element: Element) => {
    for (let at: Element | null = element; at; at = at.parentElement) {
      if (!getComputedStyle(at).display.startsWith('inline') && getComputedStyle(at).display !== 'contents') return at;
    }
    return document.body;
  };
  // A text cut on purpose ends in an ellipsis or is clamped to its lines.
  const cutOnPurpose = (style: CSSStyleDeclaration) =>
    style.textOverflow === 'ellipsis' || (style.getPropertyValue('-webkit-line-clamp') || 'none') !== 'none';
  const clips = (value: string) => value !== 'visible';

  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    const text = node.data;
    const parent = node.parentElement;
    if (!parent || !text.trim() || parent.closest('script, style, title, option, [hidden]')) continue;
    if (getComputedStyle(parent).visibility !== 'visible') continue;
    const whole = document.createRange();
    whole.selectNodeContents(node);
    const rects = [...whole.getClientRects()].filter((rect) => rect.width > 0 && rect.height > 0);
    if (rects.length === 0) continue;
    const block = blockOf(parent);
    const blockStyle = getComputedStyle(block);
    const box = block.getBoundingClientRect();
    // Hidden for the eye, kept for assistive technology.
    if (box.width <= 1 || box.height <= 1) continue;
    const shown = text.replace(/\s+/g, ' ').trim().slice(0, 80);
    if (cutOnPurpose(blockStyle)) {
      // An ellipsis is meant where the whole text is at hand as the title.
      const titled = parent.closest('[title]')?.getAttribute('title')?.includes(text.trim()) ?? false;
      if (block.scrollWidth > block.clientWidth + 1 && !titled)
        faults.push({ kind: 'cut', text: shown, at: describe(parent) });
      continue;
    }

    // Cut: wider than its own box, or reaching out of a box that clips it.
    let cut = block.scrollWidth > block.clientWidth + 1 && clips(blockStyle.overflowX);
    cut ||= clips(blockStyle.overflowY) && block.scrollHeight > block.clientHeight + 1 && block.clientHeight > 0;
    for (let at = block.parentElement; at && !cut; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (!clips(style.overflowX) || cutOnPurpose(style)) continue;
      const box = at.getBoundingClientRect();
      const left = box.left + at.clientLeft;
      const right = left + at.clientWidth;
      const top = box.top + at.clientTop;
      const bottom = top + at.clientHeight;
      cut = rects.some(
        (rect) => rect.bottom > top && rect.top < bottom && (rect.right > right + 1 || rect.left < left - 1),
      );
    }
    if (cut) faults.push({ kind: 'cut', text: shown, at: describe(parent) });

    // Broken: a line box that starts inside a word. An identifier may break at its punctuation.
    const single = !/\s/.test(text.trim());
    const identifier = parent.closest('.identifier') !== null;
    const char = document.createRange();
    let previous: { rect: DOMRect; index: number } | undefined;
    let spaced = false;
    for (let index = 0; index < text.length; index++) {
      const ch = text[index]!;
      if (/\s|\u00ad|\u200b/.test(ch)) {
        spaced = true;
        continue;
      }
      char.setStart(node, index);
      char.setEnd(node, index + 1);
      // A character at the start of a line also holds the end of the line before: its last box is its own.
      const rect = [...char.getClientRects()].at(-1);
      if (!rect || (rect.width === 0 && rect.height === 0)) continue;
      if (previous && rect.top >= previous.rect.bottom - 1) {
        const before = text[previous.index]!;
        // A number keeps its unit on its line.
        const parted = /\d/.test(before) && unit.test(text.slice(index));
        const inWord = letter.test(before) && letter.test(ch);
        // Prose parts at its spaces, dashes and hyphens, and any two ideographs may part.
        const allowed = !parted && (spaced || cjk.test(before) || cjk.test(ch) || (!inWord && (!single || identifier)));
        if (!allowed) {
          faults.push({ kind: 'broken', text: `${shown} (at "${text.slice(0, index)}|")`, at: describe(parent) });
          break;
        }
      }
      previous = { rect, index };
      spaced = false;
    }
  }
  return faults;
}

/** The faults that the current window shows. */
export const layoutFaults = (driver: WebDriver) =>
  driver.executeScript<LayoutFault[]>(`return (${findFaults.toString()})();`);

// The keyboard of a modal dialog: it takes the focus when shown, keeps Tab and Shift+Tab among its own controls,
// closes on Escape, and gives the focus back to what had it before once it is gone.
import { watch, type Ref } from 'vue';
import { useDomListener } from '@/use-dom-listener';

const candidates = 'a[href], button, input, select, textarea, [tabindex]';

/** Whether Tab stops at the element: it is in the page, shown, and neither disabled nor inert. */
export const isTabStop = (element: HTMLElement) =>
  element.isConnected &&
  element.tabIndex >= 0 &&
  !(element as HTMLButtonElement).disabled &&
  !element.closest('[inert]') &&
  element.checkVisibility?.() !== false;

/** The controls of `root` that Tab stops at, in document order. */
export function tabStops(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(candidates)].filter(isTabStop);
}

/** The dialogs shown, the latest last: only that one answers the keyboard. */
const shown: object[] = [];

export interface ModalFocusOptions {
  /** What takes the focus when the dialog is shown; else its first control. */
  initial?: () => HTMLElement | null | undefined;
  /** Escape closes the dialog; without it, Escape is left alone. */
  close?: () => void;
  /** Escape first closes a menu open inside the dialog, if any: true when it did. */
  closeInner?: () => boolean;
}

export function useModalFocus(root: Readonly<Ref<HTMLElement | null>>, options: ModalFocusOptions = {}): void {
  const self = {};

  watch(
    root,
    (element, _, onCleanup) => {
      if (!element) return;
      const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
      shown.push(self);
      (options.initial?.() ?? tabStops(element)[0] ?? element).focus({ preventScroll: true });
      onCleanup(() => {
        const at = shown.indexOf(self);
        if (at >= 0) shown.splice(at, 1);
        if (before?.isConnected) before.focus({ preventScroll: true });
      });
    },
    { flush: 'post', immediate: true },
  );

  useDomListener(document, 'keydown', (event) => {
    const element = root.value;
    if (!element || shown.at(-1) !== self) return;
    if (event.key === 'Escape') {
      if (!options.close) return;
      event.preventDefault();
      if (!options.closeInner?.()) options.close();
      return;
    }
    // WebKitGTK gives Shift+Tab no key name.
    if (event.code !== 'Tab') return;
    const stops = tabStops(element);
    const index = stops.indexOf(document.activeElement as HTMLElement);
    const leaving = index === -1 || (event.shiftKey ? index === 0 : index === stops.length - 1);
    if (!leaving) return;
    event.preventDefault();
    stops.at(event.shiftKey ? -1 : 0)?.focus();
  });
}

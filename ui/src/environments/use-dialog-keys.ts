import type { Ref } from 'vue';
import { useDomListener } from '@/use-dom-listener';

/**
 * The keyboard of a dashboard dialog: Escape closes an open select, else the dialog; Tab goes round the dialog's own
 * controls, so that the page behind the mask cannot be worked. Enter is the form's own: it submits from a field.
 */
export function useDialogKeys(
  dialog: Readonly<Ref<HTMLElement | null>>,
  handlers: { close(): void; selectOpen(): boolean; closeSelect(): void },
): void {
  useDomListener(document, 'keydown', (event) => {
    const root = dialog.value;
    if (!root) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      if (handlers.selectOpen()) handlers.closeSelect();
      else handlers.close();
      return;
    }
    // WebKitGTK gives Shift+Tab no key name.
    if (event.code !== 'Tab') return;
    const controls = [...root.querySelectorAll<HTMLElement>('input:enabled, button:enabled, [tabindex="0"]')];
    if (!controls.length) return;
    const index = controls.indexOf(document.activeElement as HTMLElement);
    const leaving = index === -1 || (event.shiftKey ? index === 0 : index === controls.length - 1);
    if (!leaving) return;
    event.preventDefault();
    controls[event.shiftKey ? controls.length - 1 : 0]?.focus();
  });
}

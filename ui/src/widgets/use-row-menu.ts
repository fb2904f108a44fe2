// The "More actions" menu of a list's rows: its button, the menu, the confirmation that some items ask for, and the
// commands that the items run for the row.
import { nextTick, shallowReactive } from 'vue';
import type { MenuItem } from './types';

export interface RowMenuOptions<Row> {
  /** The command of each item, given the menu's row. */
  commands: Record<string, (row: Row) => unknown>;
  /** The items whose command runs only once the user confirms. */
  confirmed?: readonly string[];
  /** Whether the menu may open, or an item be chosen, now: another row's change may run. */
  ready?: () => boolean;
  opened?: (row: Row) => void;
  /** The row is no longer the menu's: the menu closed with nothing to confirm, or the confirmation was answered. */
  released?: (confirmed: boolean) => void;
}

export function useRowMenu<Row>({
  commands,
  confirmed = [],
  ready = () => true,
  opened,
  released,
}: RowMenuOptions<Row>) {
  // `asked` is the row of the latest confirmation, which its dialog still names while it fades out.
  const state = shallowReactive({
    open: false,
    x: 0,
    y: 0,
    row: null as Row | null,
    confirming: '',
    asked: null as Row | null,
  });

  let opener: HTMLElement | null = null;

  /** Opens the menu under its button, or at the pointer when the button has no box. */
  function open(row: Row, event: Event): void {
    if (!ready()) return;
    const button = event.currentTarget instanceof HTMLElement ? event.currentTarget : null;
    opener = button;
    const box = button?.getBoundingClientRect();
    const hasBox = box && (box.width > 0 || box.height > 0);
    const pointer = event instanceof MouseEvent ? event : null;
    // The menu gives the focus back to what has it when it opens: the button, whether clicked or pressed.
    button?.focus({ preventScroll: true });
    Object.assign(state, {
      open: true,
      row,
      x: hasBox ? box.right : (pointer?.clientX ?? 0),
      y: hasBox ? box.bottom + 4 : (pointer?.clientY ?? 0),
    });
    opened?.(row);
  }

  /** ArrowDown on the button opens the menu too; Enter and Space do as a click does. */
  function onButtonKeydown(row: Row, event: KeyboardEvent): void {
    if (event.key !== 'ArrowDown') return;
    event.preventDefault();
    open(row, event);
  }

  const isOpenFor = (row: Row) => state.open && state.row === row;

  function close(): void {
    state.open = false;
  }

  function release(answered: boolean): void {
    Object.assign(state, { row: null, confirming: '' });
    released?.(answered);
  }

  /**
   * Runs the item's command. The button is disabled while a change runs, which drops its focus: it takes the focus
   * back once the command is done, unless the user has moved it meanwhile.
   */
  function run(key: string, row: Row): void {
    const button = opener;
    void Promise.resolve(commands[key]?.(row)).finally(async () => {
      await nextTick();
      const dropped = !document.activeElement || document.activeElement === document.body;
      if (dropped && button?.isConnected && !(button as HTMLButtonElement).disabled)
        button.focus({ preventScroll: true });
    });
  }

  function choose(item: MenuItem): void {
    const row = state.row;
    if (row === null || !ready()) return;
    if (confirmed.includes(item.key)) Object.assign(state, { confirming: item.key, asked: row });
    else run(item.key, row);
  }

  function onClosed(): void {
    state.open = false;
    if (!state.confirming) release(false);
  }

  function confirm(): void {
    const { row, confirming } = state;
    release(true);
    if (row !== null && confirming) run(confirming, row);
  }

  function cancel(): void {
    release(false);
  }

  return { state, open, onButtonKeydown, isOpenFor, close, choose, onClosed, confirm, cancel };
}

export type RowMenu<Row> = ReturnType<typeof useRowMenu<Row>>;

// The keyboard's place in a view when an action takes away the control that had the focus. A control that is removed
// gives the focus to the row that took its place, else the row before, else the view's add button; a control that is
// only disabled gives it to its row (or to the add button), and takes it back once it can be used again, unless the
// user has moved it meanwhile. The focus never falls to the page's body, where the next Tab would start at the window's
// first control.
import { onBeforeUnmount, onMounted, type Ref } from 'vue';
import { isTabStop, tabStops } from './use-modal-focus';

export interface FocusKeeperOptions {
  /** The view's rows; a row takes the focus itself, or gives it to its first control. */
  rows: string;
  /** The control that stands for the view when no row can take the focus: its add button. */
  fallback: () => HTMLElement | null | undefined;
}

interface Keeper {
  root: Readonly<Ref<HTMLElement | null>>;
  options: FocusKeeperOptions;
  /** The view's control that last had the focus, its row and that row's place among the rows. */
  last: HTMLElement | null;
  row: HTMLElement | null;
  index: number;
  /** Where the keeper put the focus, and the disabled control that had it before. */
  placed: HTMLElement | null;
  displaced: HTMLElement | null;
}

/** The views, the one that last had the focus last. */
const keepers: Keeper[] = [];
/** What last had the focus anywhere; null once the pointer took over. */
let lastFocused: HTMLElement | null = null;
let observer: MutationObserver | null = null;

const rowsOf = (keeper: Keeper, root: HTMLElement) => [...root.querySelectorAll<HTMLElement>(keeper.options.rows)];
const shown = (root: HTMLElement | null): root is HTMLElement =>
  Boolean(root?.isConnected) && root!.checkVisibility?.() !== false;
const fallen = (active: Element | null) =>
  !active || active === document.body || !active.isConnected || Boolean((active as HTMLButtonElement).disabled);

function onFocusIn(event: FocusEvent): void {
  const target = event.target;
  if (!(target instanceof HTMLElement) || target === document.body) return;
  lastFocused = target;
  // A dialog or an overlay that takes the focus for a while leaves the put-aside control waiting; a move inside a
  // view means the user went on from where the focus was put.
  const owner = keepers.find((keeper) => keeper.root.value?.contains(target));
  const root = owner?.root.value;
  if (!owner || !root) return;
  for (const keeper of keepers) if (target !== keeper.placed) keeper.displaced = null;
  const row = target.closest<HTMLElement>(owner.options.rows);
  const inView = row && root.contains(row) ? row : null;
  Object.assign(owner, { last: target, row: inView, index: inView ? rowsOf(owner, root).indexOf(inView) : -1 });
  keepers.splice(keepers.indexOf(owner), 1);
  keepers.push(owner);
}

/** A press of the pointer puts the focus where the user wants it: nothing is kept for the keyboard. */
function onPointerDown(): void {
  lastFocused = null;
  for (const keeper of keepers) keeper.displaced = null;
}

/** The row's own control: the row itself, or its first control. */
const ownControl = (row: HTMLElement) => (isTabStop(row) ? row : tabStops(row)[0]);

/** The nearest control that can take the focus now, if any. */
function replacement(keeper: Keeper, root: HTMLElement): HTMLElement | undefined {
  const rows = rowsOf(keeper, root);
  if (keeper.row?.isConnected) {
    const own = ownControl(keeper.row);
    if (own && own !== keeper.last) return own;
  }
  if (keeper.index >= 0) {
    // The rows after a removed one have moved up into its place.
    const around = [...rows.slice(keeper.index), ...rows.slice(0, keeper.index).reverse()];
    for (const row of around) {
      const own = ownControl(row);
      if (own) return own;
    }
  }
  const fallback = keeper.options.fallback();
  if (fallback && isTabStop(fallback)) return fallback;
  for (const row of rows.reverse()) {
    const own = ownControl(row);
    if (own) return own;
  }
  return undefined;
}

function place(keeper: Keeper, target: HTMLElement): void {
  keeper.placed = target;
  target.focus();
}

/** While nothing of the view can be used, the view itself holds the focus, so that Tab goes on inside it. */
function park(keeper: Keeper, root: HTMLElement): void {
  root.tabIndex = -1;
  root.addEventListener('blur', () => root.removeAttribute('tabindex'), { once: true });
  place(keeper, root);
}

/** Runs after every change of the page: the focus has fallen when it is nowhere, or on a control now gone. */
function settle(): void {
  const active = document.activeElement;
  // Most changes leave the focus where it was, with nothing to give back.
  const waiting = keepers.some(
    (keeper) => keeper.displaced || (keeper.placed === active && active === keeper.root.value),
  );
  if (!waiting && !fallen(active)) return;
  const keeper = [...keepers].reverse().find(({ root }) => shown(root.value));
  const root = keeper?.root.value;
  if (!keeper || !root) return;
  const { displaced, placed } = keeper;
  if (displaced && !displaced.isConnected) keeper.displaced = null;
  else if (displaced && isTabStop(displaced) && (active === placed || (fallen(active) && lastFocused === placed))) {
    keeper.displaced = null;
    return place(keeper, displaced);
  }
  // The view holds the focus until one of its controls can take it.
  if (placed === root && active === root) {
    const target = replacement(keeper, root);
    return target && place(keeper, target);
  }
  // The focus was put down by the user, or it was never on a control.
  if (!fallen(active) || !lastFocused || isTabStop(lastFocused)) return;
  const last = keeper.last;
  if (last && isTabStop(last)) return place(keeper, last);
  const target = replacement(keeper, root);
  if (target) place(keeper, target);
  else park(keeper, root);
  if (last?.isConnected && last !== root) keeper.displaced = last;
}

/**
 * Keeps the focus inside the view whose element `root` holds, when an action removes or disables the control that
 * has it, or closes a dialog whose opener is no longer there.
 */
export function useFocusKeeper(root: Readonly<Ref<HTMLElement | null>>, options: FocusKeeperOptions): void {
  const keeper: Keeper = { root, options, last: null, row: null, index: -1, placed: null, displaced: null };
  onMounted(() => {
    keepers.unshift(keeper);
    if (observer) return;
    document.addEventListener('focusin', onFocusIn, true);
    document.addEventListener('pointerdown', onPointerDown, true);
    observer = new MutationObserver(settle);
    observer.observe(document.body, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeFilter: ['disabled', 'class', 'style', 'hidden'],
    });
  });
  onBeforeUnmount(() => {
    keepers.splice(keepers.indexOf(keeper), 1);
    if (keepers.length || !observer) return;
    observer.disconnect();
    observer = null;
    document.removeEventListener('focusin', onFocusIn, true);
    document.removeEventListener('pointerdown', onPointerDown, true);
  });
}

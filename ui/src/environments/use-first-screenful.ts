// A long list that comes into an empty view draws the rows of one screen in its first frame and the rest in the next.
import { computed, ref, watch, type ComputedRef } from 'vue';

/** No row is shorter (conda-env.css: .conda-env-item's min-height); the gaps between them only make fewer fit. */
const shortestRow = 92;
/** Where the window's height is not known yet: rows enough to fill the tallest window. */
const tallestScreenful = 24;

/** Rows enough to fill the window at its present height. */
function firstScreenful(): number {
  return window.innerHeight > 0 ? Math.ceil(window.innerHeight / shortestRow) : tallestScreenful;
}

/** The rows to draw now, out of `rows`. */
export function useFirstScreenful<Row>(rows: () => readonly Row[]): ComputedRef<readonly Row[]> {
  const limit = ref(Infinity);
  watch(rows, (now, before) => {
    const screenful = firstScreenful();
    if (before.length > 0 || now.length <= screenful) return;
    limit.value = screenful;
    // The first callback runs before the frame that draws the first screenful, the second before the one after it.
    requestAnimationFrame(() => requestAnimationFrame(() => (limit.value = Infinity)));
  });
  return computed(() => (rows().length > limit.value ? rows().slice(0, limit.value) : rows()));
}

// A long list that comes into an empty view draws the rows of one screen in its first frame and the rest in the next.
import { computed, ref, watch, type ComputedRef } from 'vue';

/** Rows enough to fill the tallest window. */
export const firstScreenful = 24;

/** The rows to draw now, out of `rows`. */
export function useFirstScreenful<Row>(rows: () => readonly Row[]): ComputedRef<readonly Row[]> {
  const limit = ref(Infinity);
  watch(rows, (now, before) => {
    if (before.length > 0 || now.length <= firstScreenful) return;
    limit.value = firstScreenful;
    // The first callback runs before the frame that draws the first screenful, the second before the one after it.
    requestAnimationFrame(() => requestAnimationFrame(() => (limit.value = Infinity)));
  });
  return computed(() => (rows().length > limit.value ? rows().slice(0, limit.value) : rows()));
}

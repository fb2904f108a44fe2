import { shallowReactive } from 'vue';

/** A list that a backend scan fills. A scan never runs twice at once, and a failed one empties the list. */
export function useScan<Item>(name: string, fetchItems: () => Promise<Item[] | undefined>) {
  const scan = shallowReactive({
    items: [] as Item[],
    running: false,

    /** True when this call has filled the list. */
    async load(): Promise<boolean> {
      if (scan.running) return false;
      scan.running = true;
      try {
        scan.items = (await fetchItems()) ?? [];
        return true;
      } catch (error) {
        console.error(`[top-bar] scan ${name} failed:`, error);
        scan.items = [];
        return false;
      } finally {
        scan.running = false;
      }
    },
  });
  return scan;
}

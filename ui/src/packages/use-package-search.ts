import { onBeforeUnmount, reactive } from 'vue';
import { backendApi, callBackend, isDesktopHost } from '@/bridge';
import { isRecord, trimmedText } from '@/values';
import {
  filterSearchResults,
  isValidPackageName,
  minimumQueryLength,
  searchCatalog,
  type PackageInfo,
  type PackageTexts,
} from './package-search';

export const searchDelayMs = 320;

export interface PackageSearchOptions {
  /** Names already chosen; never offered. */
  chosenNames(): string[];
  /** The language sent with the backend search. */
  requestLanguage(): string | null;
  /** The language in which catalogue results are described. */
  displayLanguage(): string;
  volumeName(): string | null | undefined;
  texts(): PackageTexts & { searchUnsafe: string; onlineUnavailable: string };
  /** Console tags of a failed conda-forge query and of a failed call. */
  logTags: { online: string; failed: string };
}

/**
 * The package search of a dialog: curated results at once, then, in the desktop shell, the backend's answer for the
 * same text 320 ms after the last change. Only the latest search may change the results.
 */
export function usePackageSearch(options: PackageSearchOptions) {
  const state = reactive({
    query: '',
    results: [] as PackageInfo[],
    open: false,
    searching: false,
    message: '',
  });
  let timer: ReturnType<typeof setTimeout> | undefined;
  let searchGeneration = 0;

  function curated(text: string): PackageInfo[] {
    const chosen = options.chosenNames();
    const texts = options.texts();
    const found = searchCatalog(text, { excludeNames: chosen, texts, language: options.displayLanguage() });
    return filterSearchResults<PackageInfo>(found, chosen);
  }

  /** Forgets the waiting search and makes the answer of a running one stale. */
  function cancel(): void {
    clearTimeout(timer);
    timer = undefined;
    searchGeneration++;
  }

  async function searchBackend(text: string): Promise<void> {
    if (text.length < minimumQueryLength || !isValidPackageName(text)) return;
    const generation = ++searchGeneration;
    const chosen = options.chosenNames();
    Object.assign(state, { searching: true, open: true });
    try {
      const answer = await callBackend(() =>
        backendApi.searchGeoPackagesCmd({
          query: text,
          language: options.requestLanguage(),
          volumeName: trimmedText(options.volumeName()) || null,
        }),
      );
      if (generation !== searchGeneration) return;
      const onlineError = isRecord(answer) ? trimmedText(answer.onlineError) : '';
      if (onlineError) console.warn(options.logTags.online, onlineError);
      state.results = filterSearchResults<PackageInfo>(isRecord(answer) ? answer.packages : [], chosen);
      state.message = onlineError ? options.texts().onlineUnavailable : '';
    } catch (error) {
      if (generation !== searchGeneration) return;
      console.error(options.logTags.failed, error);
      state.results = curated(text);
      state.message = options.texts().onlineUnavailable;
    } finally {
      if (generation === searchGeneration) state.searching = false;
    }
  }

  function setQuery(value: string): void {
    state.query = value;
    cancel();
    const text = value.trim();
    if (text.length < minimumQueryLength) {
      return void Object.assign(state, { results: [], open: false, searching: false, message: '' });
    }
    if (!isValidPackageName(text)) {
      return void Object.assign(state, {
        results: [],
        open: true,
        searching: false,
        message: options.texts().searchUnsafe,
      });
    }
    const results = curated(text);
    Object.assign(state, { results, message: '', open: true, searching: false });
    if (!isDesktopHost()) return;
    state.searching = results.length === 0;
    timer = setTimeout(() => void searchBackend(text), searchDelayMs);
  }

  /** After a choice: the text is emptied and the menu stays closed. */
  function clear(): void {
    cancel();
    Object.assign(state, { query: '', results: [], open: false, searching: false, message: '' });
  }

  function reopen(): void {
    if (state.query.trim().length >= minimumQueryLength) state.open = true;
  }

  onBeforeUnmount(cancel);

  return Object.assign(state, { setQuery, clear, reopen, cancel });
}

export type PackageSearch = ReturnType<typeof usePackageSearch>;

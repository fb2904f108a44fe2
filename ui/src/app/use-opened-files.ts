import { nextTick, onScopeDispose, ref, type Ref } from 'vue';
import { backendApi, callBackend, useEventSubscription } from '@/bridge';
import { extractOqtPaths } from './oqt-paths';

const repeatGuardMs = 2000;
const hintMs = 3000;

/**
 * Hands the `.oqt` files that the user opens with the application to `importFile`, one after another, or shows a hint
 * instead while the welcome flow runs. `start` is called once start-up has decided between the two.
 */
export function useOpenedFiles(welcomeCompleted: Ref<boolean>, importFile: (path: string) => Promise<void> | void) {
  const hintShown = ref(false);
  let hintTimer: number | undefined;
  const accepted = new Map<string, number>();
  let imports = Promise.resolve();

  function showFileImportHint(): void {
    hintShown.value = true;
    clearTimeout(hintTimer);
    hintTimer = window.setTimeout(() => (hintShown.value = false), hintMs);
  }

  async function importOne(path: string): Promise<void> {
    try {
      await nextTick();
      await importFile(path);
    } catch (error) {
      console.error('[App] import of an opened file failed:', error);
    }
  }

  function handleOpenOqt(payload: unknown): Promise<void> {
    // The same file may come both as an event and in the pending list.
    const now = Date.now();
    const paths = extractOqtPaths(payload).filter((path) => !(now - (accepted.get(path) ?? -Infinity) < repeatGuardMs));
    if (!paths.length) return imports;
    for (const path of paths) accepted.set(path, now);

    if (!welcomeCompleted.value) {
      showFileImportHint();
      return imports;
    }
    for (const path of paths) imports = imports.then(() => importOne(path));
    return imports;
  }

  const takePending = () =>
    callBackend(backendApi.takePendingOpenOqtPaths).catch((error) =>
      console.error('[App] take pending .oqt paths failed:', error),
    );

  // An announced path also stays pending in the backend, which would not announce it again until it is taken.
  function onOpened(payload: unknown): void {
    void handleOpenOqt(payload);
    void takePending();
  }

  const opened = useEventSubscription('orbiquill-open-oqt', onOpened, '[App] listen orbiquill-open-oqt failed:');

  async function start(): Promise<void> {
    await opened.start();
    await handleOpenOqt(await takePending());
  }

  onScopeDispose(() => clearTimeout(hintTimer));
  return { hintShown, start };
}

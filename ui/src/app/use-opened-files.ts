import { nextTick, onScopeDispose, ref, type Ref } from 'vue';
import { backendApi, callBackend, useEventSubscription } from '@/bridge';
import { extractOqtPaths } from './oqt-paths';

const repeatGuardMs = 2000;
const hintMs = 3000;

/**
 * Hands the `.oqt` files that the user opens with the application to `importFile`, or shows a hint instead while
 * the welcome flow runs. `start` is called once start-up has decided between the two.
 */
export function useOpenedFiles(welcomeCompleted: Ref<boolean>, importFile: (path: string) => Promise<void> | void) {
  const hintShown = ref(false);
  let hintTimer: number | undefined;
  let lastAccepted: { path: string; at: number } | undefined;

  function showFileImportHint(): void {
    hintShown.value = true;
    clearTimeout(hintTimer);
    hintTimer = window.setTimeout(() => (hintShown.value = false), hintMs);
  }

  async function handleOpenOqt(payload: unknown): Promise<void> {
    const [path] = extractOqtPaths(payload);
    if (!path) return;
    // The same file may come both as an event and in the pending list.
    if (lastAccepted?.path === path && Date.now() - lastAccepted.at < repeatGuardMs) return;
    lastAccepted = { path, at: Date.now() };

    if (!welcomeCompleted.value) return showFileImportHint();
    try {
      await nextTick();
      await importFile(path);
    } catch (error) {
      console.error('[App] import of an opened file failed:', error);
    }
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

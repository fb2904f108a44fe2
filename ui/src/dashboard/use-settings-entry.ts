import { onMounted, reactive } from 'vue';
import { isDesktopHost, ShellWindow, useSubscription } from '@/bridge';
import { openSettingsWindow, settingsWindowExists, settingsWindowLabel } from '@/settings/settings-window';

/** Opens the settings (a window in the shell, an in-page panel in the browser preview) and knows when they are open. */
export function useSettingsEntry() {
  let opening = false;

  const destroyed = useSubscription(
    () => new ShellWindow(settingsWindowLabel).once('destroyed', markClosed),
    '[dashboard] listen settings window failed:',
  );

  function markClosed(): void {
    destroyed.stop();
    entry.isOpen = entry.panelShown = false;
  }

  async function markOpen(): Promise<void> {
    entry.isOpen = true;
    await destroyed.start();
  }

  async function open(): Promise<void> {
    if (!isDesktopHost()) {
      entry.isOpen = entry.panelShown = true;
      return;
    }
    // A double click must not ask for the window twice.
    if (opening) return;
    opening = true;
    try {
      await openSettingsWindow();
      await markOpen();
    } catch (error) {
      console.error('[dashboard] open settings window failed:', error);
      markClosed();
    } finally {
      opening = false;
    }
  }

  onMounted(async () => {
    try {
      if (await settingsWindowExists()) await markOpen();
    } catch (error) {
      console.warn('[dashboard] find settings window failed:', error);
    }
  });

  const entry = reactive({ isOpen: false, panelShown: false, open, closePanel: markClosed });
  return entry;
}

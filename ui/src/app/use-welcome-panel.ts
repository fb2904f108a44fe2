import { onScopeDispose, ref, type Ref } from 'vue';
import { backendApi, callBackend, isDesktopHost } from '@/bridge';
import type { Language } from '@/i18n';

const slideMs = 3000;

/** The main window's way from the welcome flow to the dashboard. */
export function useWelcomePanel(language: Ref<Language | null>) {
  const showWelcome = ref(false);
  const showDashboard = ref(false);
  const welcomeLeaving = ref(false);
  let removalTimer: number | undefined;

  function removeWelcome(): void {
    if (!welcomeLeaving.value) return;
    clearTimeout(removalTimer);
    showWelcome.value = false;
  }

  async function completeWelcome(): Promise<void> {
    if (welcomeLeaving.value) return;
    welcomeLeaving.value = true;
    showDashboard.value = true;

    if (matchMedia('(prefers-reduced-motion: reduce)').matches) removeWelcome();
    else removalTimer = window.setTimeout(removeWelcome, slideMs);

    if (!isDesktopHost()) return;
    const patch = { welcomeCompleted: true, language: language.value ?? 'en-US' };
    await callBackend(() => backendApi.patchSettings(patch)).catch((error) =>
      console.error('[App] save welcome state failed:', error),
    );
  }

  onScopeDispose(() => clearTimeout(removalTimer));
  return { showWelcome, showDashboard, welcomeLeaving, completeWelcome, removeWelcome };
}

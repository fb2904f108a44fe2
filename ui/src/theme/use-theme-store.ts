import { onMounted, onScopeDispose, ref } from 'vue';
import { backendApi, callBackend, useEventSubscription } from '@/bridge';
import { isNonEmptyText, isRecord } from '@/values';
import { applyDocumentTheme, darkSchemeQuery, webviewScheme } from './document-theme';

/** The user's theme preference and the theme in force in this window. */
export function useThemeStore({ autoInit = true } = {}) {
  const themePreference = ref('system');
  const systemTheme = ref('light');
  const resolvedTheme = ref('light');
  const themeError = ref('');

  function applyUpdate(update: unknown): void {
    if (!isRecord(update)) return;
    if (isNonEmptyText(update.preference)) themePreference.value = update.preference;
    if (isNonEmptyText(update.systemTheme)) systemTheme.value = update.systemTheme;
    if (isNonEmptyText(update.resolvedTheme)) {
      resolvedTheme.value = update.resolvedTheme;
      applyDocumentTheme(update.resolvedTheme);
    }
  }

  /** Applies the theme of the start-up context and returns the context; none, with `themeError` set, on failure. */
  async function initTheme() {
    try {
      const context = await callBackend(backendApi.getStartupContext);
      applyUpdate({ ...context, preference: context.theme });
      // The first theme is not a switch, so it must not fade in from the light default.
      for (const fade of document.getAnimations?.() ?? []) if (fade instanceof CSSTransition) fade.finish();
      return context;
    } catch (error) {
      themeError.value = `主题初始化失败: ${String((isRecord(error) && error.message) || error)}`;
      return null;
    }
  }

  const { start: startListening, stop: stopListening } = useEventSubscription(
    'app-theme-changed',
    applyUpdate,
    '监听 app-theme-changed 失败:',
  );

  function followScheme(): void {
    if (themePreference.value !== 'system') return;
    const scheme = webviewScheme();
    applyUpdate({ systemTheme: scheme, resolvedTheme: scheme });
  }

  const schemeQuery = darkSchemeQuery();
  schemeQuery.addEventListener('change', followScheme);
  onScopeDispose(() => schemeQuery.removeEventListener('change', followScheme));

  if (autoInit) onMounted(() => initTheme().then(startListening));

  return {
    themePreference,
    systemTheme,
    resolvedTheme,
    themeError,
    initTheme,
    startListening,
    stopListening,
    applyDocumentTheme,
  };
}

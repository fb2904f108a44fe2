import { backendApi, callBackend, emit, isDesktopHost } from '@/bridge';
import { normalizeLanguage, type Language } from '@/i18n';
import { applyDocumentTheme, resolveTheme, webviewScheme } from '@/theme/document-theme';

/** Saves a choice and then tells every window. One that cannot be saved stays in effect in this window only. */
async function saveAndBroadcast(key: 'theme' | 'language', value: string, payload: () => unknown, tag: string) {
  if (!isDesktopHost()) return;
  try {
    await callBackend(() => backendApi.patchSettings({ [key]: value }));
  } catch (error) {
    console.error(`${tag} save ${key} failed:`, error);
    return;
  }
  await emit(`app-${key}-changed`, payload()).catch((error) => console.error(`${tag} broadcast ${key} failed:`, error));
}

export function changeTheme(preference: string, tag: string): Promise<void> {
  applyDocumentTheme(resolveTheme(preference));
  // The scheme is read again after the save: until then the webview reports the theme that was forced on its window.
  const payload = () => ({ preference, systemTheme: webviewScheme(), resolvedTheme: resolveTheme(preference) });
  return saveAndBroadcast('theme', preference, payload, tag);
}

export function saveLanguage(language: Language, tag: string): Promise<void> {
  return saveAndBroadcast('language', language, () => language, tag);
}

/** The stored language; zh-CN when it is unknown or cannot be read. */
export async function readStoredLanguage(): Promise<Language> {
  const settings = await callBackend(backendApi.getSettings).catch(() => null);
  return normalizeLanguage(settings?.language);
}

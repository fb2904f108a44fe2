export const themePreferences = ['system', 'light', 'dark'] as const;

export const darkSchemeQuery = () => window.matchMedia('(prefers-color-scheme: dark)');

/** The colour scheme that the webview prefers right now. */
export function webviewScheme(): 'light' | 'dark' {
  return darkSchemeQuery().matches ? 'dark' : 'light';
}

export function resolveTheme(preference: string): string {
  return preference === 'system' ? webviewScheme() : preference;
}

/** The stylesheet keys its dark colours to the document's `data-theme`; light is the absence of it. */
export function applyDocumentTheme(theme?: string | null): void {
  if (!theme || theme === 'light') document.documentElement.removeAttribute('data-theme');
  else document.documentElement.setAttribute('data-theme', theme);
}

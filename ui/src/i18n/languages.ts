export const supportedLanguages = ['zh-CN', 'en-US', 'zh-HK', 'es-ES', 'fr-FR'] as const;

export type Language = (typeof supportedLanguages)[number];

/** What a language selector offers, each language under its own name. */
export const languageOptions: readonly { code: Language; name: string }[] = [
  { code: 'en-US', name: 'English' },
  { code: 'es-ES', name: 'Español' },
  { code: 'fr-FR', name: 'Français' },
  { code: 'zh-HK', name: '繁體中文' },
  { code: 'zh-CN', name: '简体中文' },
];

export function isLanguage(code: unknown): code is Language {
  return supportedLanguages.includes(code as Language);
}

export function normalizeLanguage(code: unknown, fallback: Language = 'zh-CN'): Language {
  const trimmed = typeof code === 'string' ? code.trim() : '';
  return isLanguage(trimmed) ? trimmed : fallback;
}

const systemLanguagePatterns: [RegExp, Language][] = [
  [/^zh-(hant|tw|hk|mo)(-|$)/, 'zh-HK'],
  [/^zh(-|$)/, 'zh-CN'],
  [/^en(-|$)/, 'en-US'],
  [/^es(-|$)/, 'es-ES'],
  [/^fr(-|$)/, 'fr-FR'],
];

/** The first of the webview's preferred languages that the interface speaks. */
export function detectSystemLanguage(): Language {
  for (const preferred of [...(navigator.languages ?? []), navigator.language].filter(Boolean)) {
    const tag = preferred.toLowerCase().replaceAll('_', '-');
    const match = systemLanguagePatterns.find(([pattern]) => pattern.test(tag));
    if (match) return match[1];
  }
  return 'zh-CN';
}

export function applyDocumentLanguage(code: string | null | undefined): void {
  const trimmed = code?.trim();
  if (trimmed) document.documentElement.lang = trimmed;
}

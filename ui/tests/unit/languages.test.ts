import { describe, expect, it, vi } from 'vitest';
import {
  detectSystemLanguage,
  errorToastTexts,
  getDashboardPack,
  getWelcomePack,
  normalizeLanguage,
  supportedLanguages,
} from '@/i18n';
import { dashboardPack } from '@/i18n/packs';
import { welcomePack } from '@/i18n/sections/welcome';

it.each([
  [['zh_TW'], '', 'zh-HK'],
  [['zh-Hant-CN'], '', 'zh-HK'],
  [['zh-Hans-CN'], '', 'zh-CN'],
  [['de-DE', 'fr-CA'], 'en', 'fr-FR'],
  [['', 'ES'], '', 'es-ES'],
  [['est', 'fry'], 'en-GB', 'en-US'],
  [['de'], 'de', 'zh-CN'],
])('detectSystemLanguage of %j and %j is %s', (languages, language, detected) => {
  vi.stubGlobal('navigator', { languages, language });
  expect(detectSystemLanguage()).toBe(detected);
});

it.each([
  [' en-US ', undefined, 'en-US'],
  ['en', undefined, 'zh-CN'],
  ['fr-fr', 'es-ES', 'es-ES'],
  [null, undefined, 'zh-CN'],
] as const)('normalizeLanguage of %j with fallback %s is %s', (code, fallback, normalized) => {
  expect(normalizeLanguage(code, fallback)).toBe(normalized);
});

it('each pack has its own fallback', () => {
  expect(getDashboardPack('de-DE')).toBe(dashboardPack['zh-CN']);
  expect(getWelcomePack('')).toBe(welcomePack['en-US']);
});

/** Every text of a pack by its path; list positions are part of the path. */
function flatten(value: object | string, path = ''): [string, string][] {
  if (typeof value === 'string') return [[path, value]];
  return Object.entries(value).flatMap(([key, inner]) => flatten(inner, `${path}/${key}`));
}

/** Names and symbols, the same in every language, and words that a language shares with English. */
const sameAsEnglish = [
  /\/host$/,
  /^\/dashboard\/settings\/(googleCloudTab|googleCloud|versionUnknown|importLabConfigUrlPlaceholder)$/,
  /^\/dashboard\/feedback\/x$/,
  /^\/dashboard\/(gee\/budgetUnit|gee_tasks\/(eecu|taskId))$/,
];
const sharedWords: Partial<Record<string, RegExp>> = {
  'es-ES': /^\/dashboard\/(settings\/general|sound\/title\/\d+|gee\/(role|memberKinds\/principal)|addProject\/roles)$/,
  'fr-FR': /^\/dashboard\/(settings\/version|sound\/title\/\d+|gee\/(budget|kindLabel))$/,
};

describe.each(supportedLanguages.filter((language) => language !== 'en-US'))('%s', (language) => {
  const textsOf = (code: keyof typeof dashboardPack) =>
    flatten({ dashboard: dashboardPack[code], welcome: welcomePack[code], errorToast: errorToastTexts[code] });

  it('has the keys, list lengths and placeholders of English', () => {
    const shape = (texts: [string, string][]) =>
      Object.fromEntries(texts.map(([path, text]) => [path, text.match(/\{\w+\}/g)?.sort() ?? []]));
    expect(shape(textsOf(language))).toEqual(shape(textsOf('en-US')));
  });

  it('leaves no text empty or in English', () => {
    const english = new Map(textsOf('en-US'));
    const untranslated = textsOf(language).filter(
      ([path, text]) =>
        !path.endsWith('/id') &&
        (!text ||
          (text === english.get(path) &&
            !sameAsEnglish.some((name) => name.test(path)) &&
            !sharedWords[language]?.test(path))),
    );
    expect(untranslated).toEqual([]);
  });
});

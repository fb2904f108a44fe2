// The curated geospatial catalogue and the preset templates, read from config/geo_packages.json when the interface
// is built, so that the interface and the backend share one list.
import source from '../../../config/geo_packages.json';
import { supportedLanguages, type Language } from '@/i18n/languages';

export type LocalizedText = Partial<Record<string, string>>;

export interface CatalogEntry {
  name: string;
  categoryId: string;
  sizeMb: number;
  license: string;
  source: 'conda' | 'pypi';
  /** One line per language code. */
  description: LocalizedText;
}

export interface PresetTemplate {
  id: string;
  pythonVersion: string;
  packageNames: string[];
  title: LocalizedText;
  description: LocalizedText;
}

const pipOnly = new Set(source.pypiOnly.map((name) => name.toLowerCase()));

export const catalogPackages: readonly CatalogEntry[] = source.packages.map((entry) => ({
  ...entry,
  source: entry.source === 'pypi' || pipOnly.has(entry.name.toLowerCase()) ? 'pypi' : 'conda',
}));

export const presetTemplates: readonly PresetTemplate[] = source.presets;

const catalogCategories: Record<string, LocalizedText> = source.categories;

/** The category labels of one language, by category id. */
export function categoryLabels(language: Language): Record<string, string> {
  return Object.fromEntries(Object.entries(catalogCategories).map(([id, labels]) => [id, labels[language] ?? id]));
}

/** The catalogue's one-line descriptions of one language, by package name. */
export function catalogDescriptions(language: Language): Record<string, string> {
  return Object.fromEntries(catalogPackages.map(({ name, description }) => [name, description[language] ?? '']));
}

const byLowerName = new Map(catalogPackages.map((entry) => [entry.name.toLowerCase(), entry]));

export function findCatalogPackage(name: unknown): CatalogEntry | null {
  return (
    byLowerName.get(
      String(name ?? '')
        .trim()
        .toLowerCase(),
    ) ?? null
  );
}

export function findPresetTemplate(id: unknown): PresetTemplate | null {
  return presetTemplates.find((preset) => preset.id === id) ?? null;
}

export function isPresetTemplateId(id: unknown): boolean {
  return findPresetTemplate(id) !== null;
}

/** The first non-empty text in the given language, then in the others in a fixed order; else empty. */
export function pickLocalizedText(texts: unknown, language: string = 'zh-CN'): string {
  if (typeof texts !== 'object' || texts === null) return '';
  const map = texts as Record<string, unknown>;
  for (const code of [language, ...supportedLanguages]) {
    const text = map[code];
    if (typeof text === 'string' && text.trim()) return text.trim();
  }
  return '';
}

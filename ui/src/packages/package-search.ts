// The rules of the package search, shared by the template dialog and the add-packages dialog.
import { catalogPackages, pickLocalizedText, type CatalogEntry } from './catalog';

/** A package as a search offers it; the shape of the backend's `GeoPackageInfo`. */
export interface PackageInfo {
  name: string;
  categoryId: string;
  category: string;
  sizeMb: number;
  sizeBytes: number;
  description: string;
  license: string;
  source: 'conda' | 'pypi';
  /** From the curated catalogue. */
  recommended: boolean;
  /** Known to exist. */
  confirmed: boolean;
}

/** The parts of a language pack that the search reads. */
export interface PackageTexts {
  categories?: Record<string, string>;
  unavailable?: string;
}

const namePattern = /^[A-Za-z0-9][A-Za-z0-9._-]*$/;
export const minimumQueryLength = 3;

export function isValidPackageName(value: unknown): boolean {
  const name = String(value ?? '').trim();
  return name.length >= 1 && name.length <= 64 && !name.includes('..') && namePattern.test(name);
}

const lowerTrimmed = (value: unknown) =>
  String(value ?? '')
    .trim()
    .toLowerCase();

/** A catalogue entry as a search result; its description is in `language` first. */
export function catalogEntryToPackageInfo(entry: CatalogEntry, texts: PackageTexts, language?: string): PackageInfo {
  const sizeMb = typeof entry.sizeMb === 'number' && Number.isFinite(entry.sizeMb) ? entry.sizeMb : 0;
  return {
    name: entry.name,
    categoryId: entry.categoryId,
    category: texts.categories?.[entry.categoryId] || entry.categoryId,
    sizeMb,
    sizeBytes: Math.round(sizeMb * 1024 * 1024),
    description: pickLocalizedText(entry.description, language) || texts.unavailable || '',
    license: entry.license || '—',
    source: entry.source === 'pypi' ? 'pypi' : 'conda',
    recommended: true,
    confirmed: true,
  };
}

export function searchCatalog(
  query: unknown,
  { excludeNames = [], texts = {}, language }: { excludeNames?: unknown[]; texts?: PackageTexts; language?: string },
): PackageInfo[] {
  const needle = lowerTrimmed(query);
  if (!needle || !isValidPackageName(needle)) return [];
  const excluded = new Set(excludeNames.map(lowerTrimmed));
  return catalogPackages
    .filter(({ name }) => name.toLowerCase().includes(needle) && !excluded.has(name.toLowerCase()))
    .map((entry) => catalogEntryToPackageInfo(entry, texts, language));
}

/** Drops unnamed, invalid, excluded, repeated and unconfirmed records, keeping the order. */
export function filterSearchResults<Result extends { name?: unknown; confirmed?: unknown }>(
  results: unknown,
  excludeNames: unknown[] = [],
): Result[] {
  if (!Array.isArray(results)) return [];
  const seen = new Set(excludeNames.map(lowerTrimmed));
  return (results as Result[]).filter((result) => {
    if (typeof result !== 'object' || result === null || result.confirmed === false) return false;
    const name = lowerTrimmed(result.name);
    if (!name || !isValidPackageName(name) || seen.has(name)) return false;
    seen.add(name);
    return true;
  });
}

/** What Enter in the search field chooses: the result named like the text, else the only one, else none. */
export function resultForEnter<Result extends { name?: unknown }>(results: Result[], text: string): Result | null {
  const wanted = lowerTrimmed(text);
  return results.find((result) => lowerTrimmed(result.name) === wanted) ?? (results.length === 1 ? results[0]! : null);
}

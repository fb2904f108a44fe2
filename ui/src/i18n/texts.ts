import type { Language } from './languages';

/** Texts in every language. English is the schema: a key that another language lacks or adds is a type error. */
export function translated<Texts>(
  texts: { 'en-US': Texts } & Record<Exclude<Language, 'en-US'>, NoInfer<Texts>>,
): Record<Language, Texts> {
  return texts;
}

/** Replaces each `{name}` or `{0}` by its value, a missing one by nothing. Values are never read as patterns. */
export function fillPlaceholders(text: string, values: Readonly<Record<string, string | number>> | string[]): string {
  const byName = new Map(Object.entries(values));
  return text.replace(/\{(\w+)\}/g, (_, name: string) => String(byName.get(name) ?? ''));
}

// Backend values as display text. None of these fails: bad input gives a fixed fallback.

const missing = '—';
const byteUnits = ['B', 'KB', 'MB', 'GB', 'TB'];
const longPathPrefix = '\\\\?\\';
const longSharePrefix = `${longPathPrefix}UNC\\`;

/** A path without the long-path prefix of Windows. */
export function formatDisplayPath(value: unknown): string {
  const path = String(value ?? '');
  if (path.startsWith(longSharePrefix)) return `\\\\${path.slice(longSharePrefix.length)}`;
  return path.startsWith(longPathPrefix) ? path.slice(longPathPrefix.length) : path;
}

export function formatBytes(value: unknown): string {
  if (typeof value !== 'number' || !Number.isFinite(value) || value <= 0) return missing;
  let amount = value;
  let unit = 0;
  for (; amount >= 1024 && unit < byteUnits.length - 1; unit++) amount /= 1024;
  return `${amount.toFixed(amount >= 100 || unit === 0 ? 0 : 1)} ${byteUnits[unit]}`;
}

/** A date in the locale's numeric form; a value that is no date is shown as it is. */
export function formatDate(
  value: string | number | null | undefined,
  { locale, showTime = false }: { locale?: string; showTime?: boolean } = {},
): string {
  if (!value) return missing;
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return String(value);
  const day = { year: 'numeric', month: '2-digit', day: '2-digit' } as const;
  const time = { hour: '2-digit', minute: '2-digit', second: '2-digit' } as const;
  return date.toLocaleString(locale || undefined, showTime ? { ...day, ...time } : day);
}

/** An identifier (an e-mail address, a role, a path) in pieces that each end after a punctuation mark: the places
 * where a line may break inside it. */
export const identifierParts = (value: unknown): string[] =>
  value === undefined || value === null || value === '' ? ['—'] : String(value).split(/(?<=[@./:_-])/);

import { isRecord } from '@/values';

/** The path of a file URL; any other text unchanged. */
export function fileUrlToPath(text: string): string {
  try {
    const url = new URL(text);
    if (url.protocol !== 'file:') return text;
    return decodeURIComponent(url.pathname).replace(/^\/(?=[A-Za-z]:\/)/, '');
  } catch {
    return text;
  }
}

/** The distinct template files in a list of paths, or in a record with a `paths` or `argv` list. */
export function extractOqtPaths(payload: unknown): string[] {
  const lists = isRecord(payload) ? [payload, payload.paths, payload.argv] : [];
  const entries: unknown[] = lists.find(Array.isArray) ?? [];
  const paths = entries
    .filter((entry) => typeof entry === 'string')
    .map((entry) => entry.trim().replace(/^["']|["']$/g, ''))
    .map((entry) => (entry.startsWith('file:') ? fileUrlToPath(entry) : entry))
    .filter((path) => /\.oqt$/i.test(path));
  return [...new Set(paths)];
}

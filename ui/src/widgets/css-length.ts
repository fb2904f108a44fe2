/** A number means pixels; nothing and the empty text mean unset. */
export function cssLength(length: number | string | null | undefined): string | undefined {
  return typeof length === 'number' ? `${length}px` : length || undefined;
}

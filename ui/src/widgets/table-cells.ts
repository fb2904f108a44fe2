import type { CSSProperties } from 'vue';
import { cssLength } from './css-length';
import type { SortOrder, TableColumn } from './types';

// Made when a table is first sorted by text: a collator loads its locale's rules, which a start need not wait for.
let collator: Intl.Collator | undefined;
const collate = (a: string, b: string) =>
  (collator ??= new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' })).compare(a, b);

export const fieldOf = (row: object, key: string): unknown => (row as Record<string, unknown>)[key];
export const isEmptyValue = (value: unknown) => value === undefined || value === null || value === '';

type SortValue = number | string | null;

function toSortValue(value: unknown): SortValue {
  if (isEmptyValue(value)) return null;
  if (typeof value === 'number') return value;
  if (typeof value !== 'string') return String(value);
  return value.trim() && Number.isFinite(Number(value)) ? Number(value) : value.toLowerCase();
}

/** A stably sorted copy. Empty values come last in both orders. */
export function sortRows<Row extends object>(rows: readonly Row[], column: TableColumn<Row>, order: SortOrder): Row[] {
  const direction = order === 'desc' ? -1 : 1;

  function compare(a: SortValue, b: SortValue): number {
    if (a === null || b === null) return Number(a === null) - Number(b === null);
    if (typeof a === 'number' && typeof b === 'number') return direction * (a - b);
    return direction * collate(String(a), String(b));
  }

  return rows
    .map((row) => ({ row, value: toSortValue(column.sortValue ? column.sortValue(row) : fieldOf(row, column.key)) }))
    .sort((a, b) => compare(a.value, b.value))
    .map(({ row }) => row);
}

/** The size and the wrapping of a column's cells; `width` is the column's width as CSS. */
export function cellStyle<Row>(column: TableColumn<Row>, width: string | undefined, fit: boolean): CSSProperties {
  const minWidth = cssLength(column.minWidth) ?? (fit && width?.endsWith('%') ? 0 : width);
  const maxWidth = cssLength(column.maxWidth) ?? width;
  const size = { width, minWidth, maxWidth };
  // A word breaks only when it alone is wider than its column.
  if (column.wrap ?? fit) return { ...size, whiteSpace: 'normal', overflowWrap: 'break-word' };
  return { ...size, whiteSpace: 'nowrap', ...(maxWidth && { overflow: 'hidden', textOverflow: 'ellipsis' }) };
}

import { isRecord } from '@/values';

export function stackOf(error: unknown): string | undefined {
  return error instanceof Error ? error.stack : undefined;
}

function toJson(value: object): string {
  try {
    return JSON.stringify(value);
  } catch {
    // An object without a prototype has no text form of its own.
    return 'toString' in value ? String(value) : '[object Object]';
  }
}

/** One text for any value that something can fail with. */
export function describeError(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}${error.stack ? `\n${error.stack}` : ''}`;
  if (!isRecord(error)) return String(error);
  const message = String(error.message ?? toJson(error));
  return error.code == null ? message : `[${String(error.code)}] ${message}`;
}

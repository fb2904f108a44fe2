// Checks for values that arrive untyped: event payloads, errors, records of other components.

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

export function isNonEmptyText(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

/** The trimmed text form of a value; empty for a missing one. */
export function trimmedText(value: unknown): string {
  return String(value ?? '').trim();
}

/** The task id of an event payload, or empty. */
export function taskIdOf(payload: unknown): string {
  return isRecord(payload) ? trimmedText(payload.taskId) : '';
}

export function clamp(value: number, min: number, max: number): number {
  return Math.max(min, Math.min(value, max));
}

// The name rule of a new private environment.

export const envNameMaxLength = 10;
const namePattern = /^[A-Za-z_][A-Za-z0-9_]*$/;

/** What the name field keeps of a typed or pasted text. */
export function sanitizeEnvName(text: string): string {
  return text.replace(/[^A-Za-z0-9_]/g, '').slice(0, envNameMaxLength);
}

export function isEnvNameValid(name: string): boolean {
  const trimmed = name.trim();
  return trimmed.length >= 1 && trimmed.length <= envNameMaxLength && namePattern.test(trimmed);
}

export type EnvNameError = '' | 'envNameRequired' | 'envNameInvalid';

export function envNameError(name: string, touched: boolean): EnvNameError {
  if (!touched) return '';
  if (!name.trim()) return 'envNameRequired';
  return isEnvNameValid(name) ? '' : 'envNameInvalid';
}

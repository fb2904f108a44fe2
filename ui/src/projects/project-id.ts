// The rules of a new project's display name and id.

export const displayNameMaxLength = 30;
const displayNameMinLength = 4;
const displayNamePattern = /^[A-Za-z0-9 '"!-]+$/;
const projectIdPattern = /^[a-z][a-z0-9-]{4,28}[a-z0-9]$/;
const reservedWords = ['google', 'null', 'undefined', 'ssl'];
const suffixAlphabet = 'abcdefghijklmnopqrstuvwxyz0123456789';
const suffixLength = 6;
const baseLength = 30 - 1 - suffixLength;

export function containsReservedWord(id: string): boolean {
  const lower = id.toLowerCase();
  return reservedWords.some((word) => lower.includes(word));
}

export function slugifyProjectName(name: string): string {
  const slug = name
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/-+/g, '-')
    .replace(/^-|-$/g, '');
  if (!slug) return 'project';
  return /^[a-z]/.test(slug) ? slug : `p${slug}`;
}

export function buildProjectId(displayName: string, suffix: string): string {
  if (!displayName.trim()) return '';
  const base = slugifyProjectName(displayName).slice(0, baseLength).replace(/-$/, '') || 'project';
  const id = `${base}-${suffix}`;
  if (!containsReservedWord(id)) return id;
  const fallback = `project-${suffix}`;
  return containsReservedWord(fallback) ? `geeapp-${suffix}`.slice(0, 30) : fallback;
}

/** Six characters, each equally likely: bytes from 252 up are drawn again, the rest taken modulo 36. */
export function drawSuffix(random: (bytes: Uint8Array) => void = (bytes) => crypto.getRandomValues(bytes)): string {
  let suffix = '';
  const bytes = new Uint8Array(16);
  while (suffix.length < suffixLength) {
    random(bytes);
    for (const byte of bytes) {
      if (byte < 252 && suffix.length < suffixLength) suffix += suffixAlphabet[byte % suffixAlphabet.length];
    }
  }
  return suffix;
}

/** A suffix holding a reserved word would leave no valid id, so such a suffix is drawn again. */
export function drawUsableSuffix(random?: (bytes: Uint8Array) => void): string {
  for (;;) {
    const suffix = drawSuffix(random);
    if (!containsReservedWord(suffix)) return suffix;
  }
}

export type DisplayNameProblem =
  'displayNameRequired' | 'displayNameTooLong' | 'displayNameTooShort' | 'displayNameInvalidChars';

/** The first rule that the name breaks, or none. */
export function displayNameProblem(name: string): DisplayNameProblem | null {
  const trimmed = name.trim();
  if (!trimmed) return 'displayNameRequired';
  if (trimmed.length > displayNameMaxLength) return 'displayNameTooLong';
  if (trimmed.length < displayNameMinLength) return 'displayNameTooShort';
  return displayNamePattern.test(trimmed) ? null : 'displayNameInvalidChars';
}

export function isValidProjectId(id: string): boolean {
  return id.length >= 6 && id.length <= 30 && projectIdPattern.test(id) && !containsReservedWord(id);
}

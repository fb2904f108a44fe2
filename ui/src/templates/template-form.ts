// The rules of the template dialog's form.
import type { PackageInfo } from '@/packages/package-search';
import { trimmedText } from '@/values';

export const nameLimit = 10;
export const descriptionLimit = 50;
export const pythonVersions = ['3.10', '3.11', '3.12'] as const;
export const defaultPythonVersion = '3.11';

export type FieldError = 'required' | 'tooLong' | null;

export function fieldError(value: string, limit: number): FieldError {
  const text = value.trim();
  if (!text) return 'required';
  return text.length > limit ? 'tooLong' : null;
}

export interface TemplateForm {
  name: string;
  description: string;
  pythonVersion: string;
  packages: PackageInfo[];
}

export function isFormValid(form: TemplateForm): boolean {
  return (
    fieldError(form.name, nameLimit) === null &&
    fieldError(form.description, descriptionLimit) === null &&
    form.packages.length > 0
  );
}

/** The form of a stored template: texts kept whole (so that a long one shows its error), a known Python version. */
export function formOf(template: unknown): TemplateForm {
  const record = (typeof template === 'object' && template !== null ? template : {}) as Record<string, unknown>;
  const version = trimmedText(record.pythonVersion);
  return {
    name: typeof record.name === 'string' ? record.name : '',
    description: typeof record.description === 'string' ? record.description : '',
    pythonVersion: (pythonVersions as readonly string[]).includes(version) ? version : defaultPythonVersion,
    packages: Array.isArray(record.packages) ? record.packages.map((one: PackageInfo) => ({ ...one })) : [],
  };
}

export function payloadOf(form: TemplateForm) {
  return {
    name: form.name.trim(),
    description: form.description.trim(),
    pythonVersion: form.pythonVersion,
    packageNames: form.packages.map(({ name }) => name),
  };
}

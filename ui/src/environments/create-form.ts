// The request that the create-environment dialog sends, from its form.
import { isRecord, trimmedText } from '@/values';
import { isTorchVariant, needsTorchVariant } from './torch-variant';

export const offeredPythonVersions = ['3.10', '3.11', '3.12'] as const;
export const fixedChannel = 'conda-forge';

export interface TemplateChoice {
  id: string;
  name: string;
  pythonVersion: string | null;
  packageNames: string[];
}

/** The templates of the Templates view as choices; records without an id are dropped. */
export function templateChoices(templates: readonly unknown[]): TemplateChoice[] {
  return templates.filter(isRecord).flatMap((template) => {
    const id = trimmedText(template.id);
    if (!id) return [];
    const packages = Array.isArray(template.packages) ? template.packages : [];
    const packageNames = packages.map((entry) => trimmedText(isRecord(entry) ? entry.name : entry)).filter(Boolean);
    const pythonVersion = trimmedText(template.pythonVersion) || null;
    return [{ id, name: trimmedText(template.name) || id, pythonVersion, packageNames }];
  });
}

export interface CreateForm {
  envName: string;
  pythonVersion: string;
  pytorchVariant: string;
  templatePackages: string[];
}

export function createPayload(form: CreateForm, volumeName: string) {
  const variantShown = needsTorchVariant(form.templatePackages);
  return {
    volumeName,
    envName: form.envName.trim(),
    pythonVersion: form.pythonVersion,
    channels: [fixedChannel],
    initialPackages: [...form.templatePackages],
    pytorchVariant: variantShown && isTorchVariant(form.pytorchVariant) ? form.pytorchVariant : null,
  };
}

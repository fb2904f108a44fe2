// A template of the backend's list as the Templates view and the right pane show it.
import { findPresetTemplate, isPresetTemplateId, pickLocalizedText } from '@/packages/catalog';
import type { PackageInfo } from '@/packages/package-search';
import { isRecord, trimmedText } from '@/values';

export interface TemplateRow {
  id: string;
  name: string;
  description: string;
  names: Record<string, string> | null;
  descriptions: Record<string, string> | null;
  pythonVersion: string | null;
  isCustom: boolean;
  isPreset: boolean;
  packages: PackageInfo[];
  packageCount: number;
  totalSizeMb: number;
  totalSizeBytes: number;
}

const numberOr0 = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const mapOrNull = (value: unknown) => (isRecord(value) ? (value as Record<string, string>) : null);

export function toTemplateRow(summary: unknown, language: string): TemplateRow {
  const record = isRecord(summary) ? summary : {};
  const id = trimmedText(record.id);
  const preset = findPresetTemplate(id);
  const totalSizeMb = numberOr0(record.totalSizeMb);
  return {
    id,
    name: trimmedText(record.name) || pickLocalizedText(preset?.title, language) || id,
    description: typeof record.description === 'string' ? record.description : '',
    names: mapOrNull(record.names),
    descriptions: mapOrNull(record.descriptions),
    pythonVersion: trimmedText(record.pythonVersion) || preset?.pythonVersion || null,
    isCustom: record.isCustom === true,
    isPreset: isPresetTemplateId(id),
    packages: Array.isArray(record.packages) ? record.packages : [],
    packageCount: numberOr0(record.packageCount),
    totalSizeMb,
    totalSizeBytes: Math.round(totalSizeMb * 1024 * 1024),
  };
}

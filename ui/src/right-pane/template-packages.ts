// The rows of the right pane's package table for a template.
import type { DashboardPack } from '@/i18n';
import { isRecord, trimmedText } from '@/values';

export interface TemplatePackageRow {
  key: string;
  name: string;
  category: string;
  channel: string;
  description: string;
  license: string;
  sizeBytes: number;
}

const missing = '—';
const channel = 'conda-forge';

function sizeOf(record: Record<string, unknown>): number {
  if (typeof record.sizeBytes === 'number' && Number.isFinite(record.sizeBytes)) return record.sizeBytes;
  const sizeMb = typeof record.sizeMb === 'number' && Number.isFinite(record.sizeMb) ? record.sizeMb : 0;
  return Math.round(sizeMb * 1024 * 1024);
}

/**
 * A package's description is the catalogue's text for its name in the pack's language, then the record's own
 * description (which the backend gives in the requested language), then the "no description" text.
 */
export function templatePackageRows(packages: unknown, pack: DashboardPack): TemplatePackageRow[] {
  const details = pack.conda_templates.packagesDetails;
  const channelText = details.channels[channel] || channel;
  if (!Array.isArray(packages)) return [];
  return packages.map((entry, index) => {
    if (!isRecord(entry)) {
      const name = trimmedText(entry) || missing;
      const blank = { category: missing, description: missing, license: missing };
      return { key: `${name}-${index}`, name, channel: channelText, sizeBytes: 0, ...blank };
    }
    const name = trimmedText(entry.name) || missing;
    return {
      key: `${name}-${index}`,
      name,
      category: details.categories[trimmedText(entry.categoryId)] || trimmedText(entry.category) || missing,
      channel: channelText,
      description:
        details.descriptions[trimmedText(entry.name)] ||
        trimmedText(entry.description) ||
        details.unavailable ||
        missing,
      license: trimmedText(entry.license) || missing,
      sizeBytes: sizeOf(entry),
    };
  });
}

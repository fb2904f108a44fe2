// What the add-packages dialog changes: the chosen names against the environment's visible installed packages.
import { findCatalogPackage } from '@/packages/catalog';
import { isValidPackageName } from '@/packages/package-search';
import { trimmedText } from '@/values';
import { needsTorchVariant } from './torch-variant';

/** Names one request may hold. */
export const packageLimit = 64;

export interface ChosenPackage {
  name: string;
  source: 'conda' | 'pypi';
}

export interface InstalledPackage extends ChosenPackage {
  version: string;
}

const lowerName = (record: unknown) => trimmedText((record as { name?: unknown } | null)?.name).toLowerCase();

/** The installed packages that the catalogue knows, once each, by name. */
export function visibleInstalled(existing: readonly unknown[]): InstalledPackage[] {
  const seen = new Set<string>();
  const visible: InstalledPackage[] = [];
  for (const record of existing) {
    const name = lowerName(record);
    const entry = name && !seen.has(name) ? findCatalogPackage(name) : null;
    if (!entry) continue;
    seen.add(name);
    const version = trimmedText((record as { version?: unknown }).version);
    visible.push({ name, version, source: entry.source === 'pypi' ? 'pypi' : 'conda' });
  }
  return visible.sort((a, b) => a.name.localeCompare(b.name));
}

export function installedNames(existing: readonly unknown[]): Set<string> {
  return new Set(existing.map(lowerName).filter(Boolean));
}

export function planEdit(existing: readonly unknown[], chosen: readonly ChosenPackage[]) {
  const installed = installedNames(existing);
  const chosenNames = chosen.map(({ name }) => name);
  const toInstall = chosenNames.filter((name) => !installed.has(name));
  const toRemove = visibleInstalled(existing)
    .map(({ name }) => name)
    .filter((name) => !chosenNames.includes(name));
  const newTorch = needsTorchVariant(toInstall);
  const torchLocked = installed.has('pytorch') && needsTorchVariant(chosenNames) && !newTorch;
  return { toInstall, toRemove, newTorch, torchLocked, variantShown: newTorch || torchLocked };
}

export function canConfirmEdit(
  plan: ReturnType<typeof planEdit>,
  chosenCount: number,
  { volumeName, envName, variantChosen }: { volumeName: string; envName: string; variantChosen: boolean },
): boolean {
  const changes = plan.toInstall.length + plan.toRemove.length;
  return (
    Boolean(volumeName.trim() && envName.trim()) &&
    (plan.torchLocked || !plan.newTorch || variantChosen) &&
    changes > 0 &&
    chosenCount <= packageLimit &&
    changes <= packageLimit
  );
}

/**
 * The chosen list after picking a search result: a name already chosen only clears the query, and a new name
 * beyond the 64 to install is refused.
 */
export function chooseResult(
  chosen: readonly ChosenPackage[],
  existing: readonly unknown[],
  result: { name?: unknown; source?: unknown; confirmed?: unknown },
): { chosen: readonly ChosenPackage[]; outcome: 'added' | 'known' | 'tooMany' | 'refused' } {
  const name = trimmedText(result.name).toLowerCase();
  if (!name || !isValidPackageName(name) || result.confirmed === false) return { chosen, outcome: 'refused' };
  if (chosen.some((chip) => chip.name === name)) return { chosen, outcome: 'known' };
  const { toInstall } = planEdit(existing, chosen);
  if (toInstall.length >= packageLimit && !installedNames(existing).has(name)) return { chosen, outcome: 'tooMany' };
  return { chosen: [...chosen, { name, source: result.source === 'pypi' ? 'pypi' : 'conda' }], outcome: 'added' };
}

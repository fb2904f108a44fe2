// The rows of the Environments view, and the rules that decide what a row offers.
import { markRaw } from 'vue';
import type { CondaEnvironmentInfo, CondaPackageInfo, CondaScanResult } from '@/bindings/commands';
import type { EnvRow as FrameEnvRow } from '@/dashboard/types';
import { isRecord, trimmedText } from '@/values';

/** The backend's word for an environment in the application's own sandbox. */
export const sandboxLocationKind = '沙箱';

export interface EnvRow extends FrameEnvRow, Omit<CondaEnvironmentInfo, 'packageCount'> {
  name: string;
  packages: CondaPackageInfo[];
  packageCount?: number;
  isPrivate: boolean;
}

const slashes = (path: unknown) => String(path ?? '').replaceAll('\\', '/');

export function envKey(row: { name?: unknown; pythonPath?: unknown }): string {
  return `${String(row.name ?? '')}-${String(row.pythonPath ?? '')}`;
}

/** Created by the application: in the sandbox, not a base, and inside `envs/<name>/`. */
export function isPrivateEnv(env: { locationKind?: unknown; isBase?: unknown; pythonPath?: unknown }): boolean {
  return (
    env.locationKind === sandboxLocationKind && env.isBase !== true && /\/envs\/[^/]+\//.test(slashes(env.pythonPath))
  );
}

/**
 * A row is plain data: a scan's answer holds hundreds of package records per environment, and deep reactivity would
 * wrap every one of them. A changed row is a new row. The row takes the environment's members as they are: in the
 * desktop window, the package records of a large answer are read when they are first got, not when a row is made.
 */
export function toEnvRow(env: CondaEnvironmentInfo): EnvRow {
  const members: PropertyDescriptorMap = {};
  for (const [name, member] of Object.entries(Object.getOwnPropertyDescriptors(env))) {
    if (!member.enumerable) continue;
    // What a spread would give, except that an accessor stays one.
    members[name] =
      'value' in member ? { value: member.value, writable: true, enumerable: true, configurable: true } : member;
  }
  members.isPrivate = { value: isPrivateEnv(env), writable: true, enumerable: true, configurable: true };
  return markRaw(Object.defineProperties({}, members) as EnvRow);
}

/** The environments of every installation in turn, in the scan's order. */
export function rowsOfScan(result: Partial<CondaScanResult> | null | undefined): EnvRow[] {
  const installations = Array.isArray(result?.installations) ? result.installations : [];
  return installations.flatMap(({ environments }) => (Array.isArray(environments) ? environments : [])).map(toEnvRow);
}

export interface ActiveEnvironment {
  name: string | null;
  prefix: string | null;
}

/** The row is the volume's active environment: same name and, when the prefix is known, inside it. */
export function isActiveRow(row: { name?: unknown; pythonPath?: unknown }, active: ActiveEnvironment): boolean {
  if (!active.name || active.name !== row.name) return false;
  if (!active.prefix) return true;
  const prefix = slashes(active.prefix).replace(/\/+$/, '');
  const path = slashes(row.pythonPath);
  return path === prefix || path.startsWith(`${prefix}/`);
}

/** The active environment as the preview marks it: the prefix is the python path without its `bin/python`. */
export function previewActivePrefix(pythonPath: string): string {
  return slashes(pythonPath.replace(/\/bin\/python3?$/, ''));
}

/** A task's progress as a whole percentage. */
export function progressPercent(fraction: number): number {
  return Math.round(100 * Math.min(1, Math.max(0, Number.isFinite(fraction) ? fraction : 0)));
}

/** Progress never moves back; a value that is not a finite number changes nothing. */
export function raiseFraction(current: number, progress: unknown): number {
  return typeof progress === 'number' && Number.isFinite(progress) ? Math.max(current, progress) : current;
}

/** The row that stands for a finished creation until the list is checked again. */
export function placeholderRow(name: string, pythonPath: string, pythonVersion: string): EnvRow {
  return markRaw({
    name,
    pythonPath,
    pythonVersion,
    packageCount: 0,
    locationKind: sandboxLocationKind,
    isBase: false,
    diskUsageBytes: 0,
    createdAt: '',
    lastUsedAt: '',
    packages: [],
    historyTransactions: [],
    isPrivate: isPrivateEnv({ locationKind: sandboxLocationKind, isBase: false, pythonPath }),
  });
}

const normalizedNames = (list: unknown) =>
  (Array.isArray(list) ? list : []).map((name) => trimmedText(name).toLowerCase()).filter(Boolean);

/**
 * The rows after a finished package edit, before the list is checked again: removed records go, added names come
 * as bare records. Without an environment name the rows stay as they are.
 */
export function applyEditResult(rows: EnvRow[], result: unknown, jobEnvName: unknown): EnvRow[] {
  const record = isRecord(result) ? result : {};
  const name = trimmedText(record.envName) || trimmedText(jobEnvName);
  if (!name) return rows;
  const removed = new Set(normalizedNames(record.removed));
  const added = normalizedNames(record.packages);
  return rows.map((row) => {
    if (row.name !== name) return row;
    const packages = (row.packages ?? []).filter((pkg) => !removed.has(trimmedText(pkg?.name).toLowerCase()));
    for (const addedName of added) {
      if (packages.some((pkg) => trimmedText(pkg?.name).toLowerCase() === addedName)) continue;
      packages.push({
        name: addedName,
        version: '',
        build: '',
        channel: '',
        license: '',
        sizeBytes: 0,
        url: '',
        depends: [],
        requiredBy: [],
        files: [],
      });
    }
    return markRaw({ ...row, packages, packageCount: packages.length });
  });
}

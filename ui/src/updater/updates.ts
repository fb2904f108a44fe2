import { backendApi, callBackend, checkForUpdate, emit, isDesktopHost, restartApp, type DownloadEvent } from '@/bridge';
import { isRecord } from '@/values';

export type UpdateFrequency = 'daily' | 'weekly' | 'monthly';
export const updateFrequencies: readonly UpdateFrequency[] = ['daily', 'weekly', 'monthly'];

export interface UpdateInfo {
  version: string;
  body: string;
}

/**
 * Downloads and installs the offered update and restarts the application, telling the version and the percentage
 * as it goes. Resolves with false when nothing is offered any more.
 */
export type UpdateInstaller = (onProgress: (version: string, percent: number) => void) => Promise<boolean>;

export interface UpdatePrefs {
  autoCheckUpdate: boolean;
  updateCheckFrequency: UpdateFrequency;
}

const dayMs = 86_400_000;

export function isUpdateFrequency(value: unknown): value is UpdateFrequency {
  return updateFrequencies.includes(value as UpdateFrequency);
}

export function updateCheckIntervalMs(frequency: unknown): number {
  if (frequency === 'daily') return dayMs;
  if (frequency === 'monthly') return 30 * dayMs;
  return 7 * dayMs;
}

export function isUpdateCheckDue(
  lastCheckAt: string | null | undefined,
  frequency: unknown,
  now = Date.now(),
): boolean {
  if (!lastCheckAt) return true;
  const last = Date.parse(lastCheckAt);
  if (Number.isNaN(last)) return true;
  return now - last >= updateCheckIntervalMs(frequency);
}

/** The update on offer, or null; a failed check is thrown. */
export async function probeForUpdate(): Promise<UpdateInfo | null> {
  const update = await checkForUpdate();
  if (!update) return null;
  const info = { version: String(update.version ?? ''), body: String(update.body ?? '') };
  await update.close().catch(() => {});
  return info.version ? info : null;
}

/** Stores the time of a completed check; null outside the shell. */
export async function markUpdateChecked(): Promise<string | null> {
  if (!isDesktopHost()) return null;
  const now = new Date().toISOString();
  await callBackend(() => backendApi.patchSettings({ lastUpdateCheckAt: now }));
  return now;
}

export async function broadcastUpdatePrefs(prefs?: UpdatePrefs): Promise<void> {
  if (!isDesktopHost()) return;
  await emit('app-update-prefs-changed', prefs ?? {}).catch((error) =>
    console.error('[app-updater] emit prefs failed:', error),
  );
}

export async function broadcastUpdateAvailable(info: UpdateInfo): Promise<void> {
  if (!isDesktopHost()) return;
  await emit('app-update-available', info).catch((error) =>
    console.error('[app-updater] emit available failed:', error),
  );
}

/** Reads the stored preferences, snake_case first; what is missing or invalid stays as given. */
export function readUpdatePrefs(settings: unknown, into: UpdatePrefs & { lastUpdateCheckAt?: string | null }) {
  if (!isRecord(settings)) return into;
  const auto = settings.auto_check_update ?? settings.autoCheckUpdate;
  if (typeof auto === 'boolean') into.autoCheckUpdate = auto;
  const frequency = settings.update_check_frequency ?? settings.updateCheckFrequency;
  if (isUpdateFrequency(frequency)) into.updateCheckFrequency = frequency;
  if ('lastUpdateCheckAt' in into) {
    const last = settings.last_update_check_at ?? settings.lastUpdateCheckAt;
    into.lastUpdateCheckAt = typeof last === 'string' && last ? last : null;
  }
  return into;
}

/** Begins the reason with which the host refuses to change a copy that the system manages. */
export const managedCopyTag = 'managed-copy:';

export function isManagedCopyRefusal(error: unknown): boolean {
  const message = isRecord(error) ? error.message : error;
  return typeof message === 'string' && message.includes(managedCopyTag);
}

/** Asks the host again, downloads and installs what it offers, and restarts the application. */
export const installUpdate: UpdateInstaller = async (onProgress) => {
  if (!isDesktopHost()) return false;
  const update = await checkForUpdate();
  if (!update) return false;
  const version = update.version;
  let downloaded = 0;
  let total = 0;
  onProgress(version, 0);
  await update.downloadAndInstall((event: DownloadEvent) => {
    if (event.event === 'Started') {
      total = Number(event.data?.contentLength) || 0;
    } else if (event.event === 'Progress') {
      downloaded += Number(event.data?.chunkLength) || 0;
      if (total > 0) onProgress(version, Math.min(99, Math.round((downloaded / total) * 100)));
    } else if (event.event === 'Finished') {
      onProgress(version, 100);
    }
  });
  await restartApp();
  return true;
};

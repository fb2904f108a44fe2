// Loading a volume's environments: the cache at once, the disk only when asked or after a task.
import { takeEarlyEnvCache } from '@/app/early-requests';
import { backendApi, callBackend, isDesktopHost } from '@/bridge';
import type { CondaScanResult } from '@/bindings/commands';
import { isRecord, trimmedText } from '@/values';
import { envKey, rowsOfScan, type EnvRow } from './env-rows';
import type { EnvState, EnvViewEvents, EnvViewProps } from './env-state';

export function useEnvList(state: EnvState, props: EnvViewProps, emit: EnvViewEvents) {
  const rowByKey = (key: string | null) => state.environments.find((row) => envKey(row) === key);

  function applyScanResult(result: Partial<CondaScanResult> | null | undefined): void {
    state.environments = rowsOfScan(result);
    state.isExe = Boolean(result?.isExe);
    if (!rowByKey(state.selectedKey)) state.selectedKey = null;
  }

  function clearList(): void {
    Object.assign(state, { environments: [], selectedKey: null, isExe: false, listedVolume: null });
    state.active = { name: null, prefix: null };
  }

  function reselect(): void {
    const row = rowByKey(state.selectedKey);
    if (row) emit('select-env', row);
  }

  function select(row: EnvRow): void {
    if (state.deletingKey || state.activatingKey) return;
    state.selectedKey = envKey(row);
    emit('select-env', row);
  }

  async function detectActiveEnvironment(volume: string, isCurrent: () => boolean): Promise<void> {
    try {
      const answer = await callBackend(() => backendApi.detectActivatedCondaCmd({ volumeName: volume }));
      if (!isCurrent()) return;
      const name = isRecord(answer) && answer.isActivated === true ? trimmedText(answer.envName) : '';
      state.active = name ? { name, prefix: trimmedText(answer.prefix) || null } : { name: null, prefix: null };
    } catch {
      if (isCurrent()) state.active = { name: null, prefix: null };
    }
  }

  async function applyAndReselect(result: Partial<CondaScanResult>, volume: string, isCurrent: () => boolean) {
    applyScanResult(result);
    Object.assign(state, { listedVolume: volume, loading: false });
    await detectActiveEnvironment(volume, isCurrent);
    reselect();
  }

  function currentCheck(volume: string) {
    const generation = ++state.loadGeneration;
    return () => state.loadGeneration === generation && props.volumeName === volume;
  }

  async function loadEnvironments(volume: string | null | undefined, { forceFull = false, refresh = false } = {}) {
    if (!volume || !isDesktopHost() || (state.scanning && !forceFull && !refresh)) return;
    const isCurrent = currentCheck(volume);
    state.loading = true;
    // A refresh of rows that this volume's answer gave checks them against the disk at once: asking for the cache
    // again would only carry the same answer a second time.
    let cacheShown = refresh && !forceFull && state.listedVolume === volume;
    try {
      if (!forceFull && !cacheShown) {
        try {
          const cached = await ((!refresh && takeEarlyEnvCache(volume)) ||
            callBackend(() => backendApi.loadCondaEnvCacheCmd({ volumeName: volume })));
          if (!isCurrent()) return;
          if (cached?.hit && cached.result) {
            cacheShown = true;
            state.scanning = false;
            await applyAndReselect(cached.result, volume, isCurrent);
          }
        } catch (error) {
          console.warn('[conda-env] load cache failed', error);
        }
        if (!isCurrent()) return;
      }
      if (cacheShown && !refresh && !forceFull) return;
      if (!cacheShown) {
        state.scanning = true;
        if (!props.creatingJob) clearList();
      }
      try {
        if (cacheShown) {
          const answer = await callBackend(() => backendApi.revalidateCondaEnvCacheCmd({ volumeName: volume }));
          if (!isCurrent() || !answer || answer.volumeMounted === false || answer.applied === false) return;
          if (answer.result) await applyAndReselect(answer.result, volume, isCurrent);
          return;
        }
        const result = await callBackend(() => backendApi.scanCondaEnvironmentsCmd({ volumeName: volume }));
        if (!isCurrent()) return;
        // As with the cache: the rows show once they are here, and which of them is active follows.
        state.scanning = false;
        await applyAndReselect(result, volume, isCurrent);
      } catch (error) {
        console.warn('[conda-env] scan failed', error);
        if (!cacheShown && !props.creatingJob && isCurrent()) clearList();
      }
    } finally {
      if (isCurrent()) Object.assign(state, { scanning: false, loading: false, listedVolume: volume });
    }
  }

  /** After a task: checks the cache against the disk without showing the scanning state. */
  async function revalidateEnvironments(volume: string | null | undefined = props.volumeName): Promise<void> {
    if (!volume || !isDesktopHost()) return;
    const isCurrent = currentCheck(volume);
    try {
      const answer = await callBackend(() => backendApi.revalidateCondaEnvCacheCmd({ volumeName: volume }));
      if (!isCurrent() || !answer || answer.volumeMounted === false || answer.applied === false || !answer.result)
        return;
      await applyAndReselect(answer.result, volume, isCurrent);
    } catch {
      // The rows stay as they are; the next refresh tries again.
    } finally {
      // It takes over from a load that it made stale.
      if (isCurrent()) Object.assign(state, { loading: false, listedVolume: volume });
    }
  }

  function onVolumeChanged(volume: string | null | undefined): void {
    Object.assign(state, { scanning: false, loading: false });
    if (!props.creatingJob) clearList();
    if (volume) void loadEnvironments(volume);
    else state.loadGeneration++;
  }

  return { loadEnvironments, revalidateEnvironments, onVolumeChanged, select, reselect, rowByKey };
}

export type EnvList = ReturnType<typeof useEnvList>;

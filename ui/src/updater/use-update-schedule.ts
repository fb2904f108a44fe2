import { onMounted, onScopeDispose, reactive } from 'vue';
import { backendApi, callBackend, isDesktopHost, useShellEvent } from '@/bridge';
import { isRecord } from '@/values';
import {
  isUpdateCheckDue,
  isUpdateFrequency,
  markUpdateChecked,
  probeForUpdate,
  readUpdatePrefs,
  type UpdateFrequency,
} from './updates';

export const updateRecheckIntervalMs = 3_600_000;

/** The dashboard's automatic update checks: at start, every hour while one is due, and when the preferences change. */
export function useUpdateSchedule(showUpdateToast: (info: unknown) => void) {
  const state = reactive({
    autoCheckUpdate: true,
    updateCheckFrequency: 'weekly' as UpdateFrequency,
    lastUpdateCheckAt: null as string | null,
    updateProbeRunning: false,
  });
  let timer: number | undefined;

  async function runUpdateProbe({ silent = false } = {}): Promise<void> {
    if (!isDesktopHost() || state.updateProbeRunning) return;
    state.updateProbeRunning = true;
    try {
      const info = await probeForUpdate();
      try {
        state.lastUpdateCheckAt = (await markUpdateChecked()) ?? state.lastUpdateCheckAt;
      } catch (error) {
        console.error('[dashboard] mark update checked failed:', error);
      }
      if (info) showUpdateToast(info);
    } catch (error) {
      if (!silent) console.error('[dashboard] update probe failed:', error);
    } finally {
      state.updateProbeRunning = false;
    }
  }

  function checkForUpdateWhenDue(): void {
    if (!isDesktopHost() || !state.autoCheckUpdate) return;
    if (isUpdateCheckDue(state.lastUpdateCheckAt, state.updateCheckFrequency)) void runUpdateProbe({ silent: true });
  }

  function onPrefsChanged(payload: unknown): void {
    if (!isRecord(payload)) return;
    if (typeof payload.autoCheckUpdate === 'boolean') state.autoCheckUpdate = payload.autoCheckUpdate;
    if (isUpdateFrequency(payload.updateCheckFrequency)) state.updateCheckFrequency = payload.updateCheckFrequency;
    checkForUpdateWhenDue();
  }

  useShellEvent('app-update-prefs-changed', onPrefsChanged, '[dashboard] listen update-prefs failed:');

  onMounted(async () => {
    if (!isDesktopHost()) return;
    try {
      readUpdatePrefs(await callBackend(backendApi.getSettings), state);
    } catch (error) {
      console.error('[dashboard] load update prefs failed:', error);
    }
    checkForUpdateWhenDue();
    timer = window.setInterval(checkForUpdateWhenDue, updateRecheckIntervalMs);
  });
  onScopeDispose(() => clearInterval(timer));

  return { state, runUpdateProbe, checkForUpdateWhenDue };
}

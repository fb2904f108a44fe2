import { nextTick, reactive, type Ref } from 'vue';
import { backendApi, callBackend, isDesktopHost } from '@/bridge';
import { fillPlaceholders, type DashboardPack } from '@/i18n';
import { isRecord } from '@/values';

const urlKey = 'orbiquill.labSync.url';
const etagKey = 'orbiquill.labSync.etag';

function readStored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function store(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Not remembered, then.
  }
}

/** Until the busy block has been painted. */
async function painted(): Promise<void> {
  await nextTick();
  for (let frame = 0; frame < 2; frame++) await new Promise((resolve) => requestAnimationFrame(resolve));
}

const count = (value: unknown) => (typeof value === 'number' ? value : 0);

/** The Sync tab: the lab's package in and out, and the machine-change export. */
export function useSyncTab({ pack, language }: { pack: Ref<DashboardPack>; language: Ref<string> }) {
  const t = () => pack.value.settings;
  const state = reactive({
    labSyncUrl: readStored(urlKey) ?? '',
    exportingLabConfig: false,
    importingLabConfig: false,
    labConfigHint: '',
    labSyncHint: '',
    exportingDevices: false,
    devicesHint: '',
  });
  const busy = () => state.exportingLabConfig || state.importingLabConfig;
  const payload = () => ({ outputPath: null, saveToDownloads: true, language: language.value || null });

  async function onExportLabConfig(): Promise<void> {
    if (busy()) return;
    state.labConfigHint = '';
    state.exportingLabConfig = true;
    await painted();
    try {
      if (!isDesktopHost()) {
        state.labConfigHint = t().exportLabConfigFailed;
        return;
      }
      await callBackend(() => backendApi.exportLabConfigCmd(payload()));
      state.labConfigHint = t().exportLabConfigDone;
    } catch (error) {
      console.error('[settings] export lab config failed:', error);
      state.labConfigHint = t().exportLabConfigFailed;
    } finally {
      state.exportingLabConfig = false;
    }
  }

  async function onImportLabConfig(): Promise<void> {
    if (busy()) return;
    const url = state.labSyncUrl.trim();
    state.labSyncHint = '';
    if (!url) {
      state.labSyncHint = t().importLabConfigNeedUrl;
      return;
    }
    state.importingLabConfig = true;
    await painted();
    try {
      if (!isDesktopHost()) {
        state.labSyncHint = t().importLabConfigFailed;
        return;
      }
      const ifNoneMatch = readStored(urlKey) === url ? readStored(etagKey) : null;
      const result = await callBackend(() =>
        backendApi.syncLabConfigCmd({
          url,
          volumeName: null,
          ifNoneMatch,
          ifModifiedSince: null,
          language: language.value || null,
        }),
      );
      store(urlKey, url);
      const record: Record<string, unknown> = isRecord(result) ? result : {};
      if (typeof record.etag === 'string' && record.etag) store(etagKey, record.etag);
      if (record.notModified === true) {
        state.labSyncHint = t().importLabConfigNotModified;
      } else {
        const done = fillPlaceholders(t().importLabConfigDone, {
          templates: count(record.templatesImported),
          environments: count(record.environmentsStarted),
        });
        state.labSyncHint = done || t().importLabConfigDone;
      }
    } catch (error) {
      console.error('[settings] import lab config failed:', error);
      state.labSyncHint = t().importLabConfigFailed;
    } finally {
      state.importingLabConfig = false;
    }
  }

  async function onExportDevices(): Promise<void> {
    if (state.exportingDevices) return;
    state.devicesHint = '';
    state.exportingDevices = true;
    try {
      if (!isDesktopHost()) {
        state.devicesHint = t().exportDevicesFailed;
        return;
      }
      await callBackend(() => backendApi.exportDevicesCmd(payload()));
      state.devicesHint = t().exportDevicesPartial;
    } catch (error) {
      console.error('[settings] export devices failed:', error);
      state.devicesHint = t().exportDevicesFailed;
    } finally {
      state.exportingDevices = false;
    }
  }

  return reactive({ state, onExportLabConfig, onImportLabConfig, onExportDevices });
}

// Importing an environment file and exporting a private environment into Downloads.
import { backendApi, callBackend, isDesktopHost } from '@/bridge';
import type { DashboardPack } from '@/i18n';
import { isRecord, trimmedText } from '@/values';
import { classifyImportFailure } from './edit-failure';
import { envKey, type EnvRow } from './env-rows';
import type { EnvState, EnvViewEvents, EnvViewProps } from './env-state';

export function useEnvFiles(
  state: EnvState,
  props: EnvViewProps,
  busy: () => boolean,
  pack: () => DashboardPack,
  emit: EnvViewEvents,
) {
  /** Whether the file picker may open. */
  function canStartImport(): boolean {
    if (busy() || state.exportingKey || !props.volumeName) return false;
    state.importError = '';
    return true;
  }

  async function importFile(file: File | undefined): Promise<void> {
    const volumeName = props.volumeName;
    if (!file || !volumeName || busy() || state.importBusy) return;
    Object.assign(state, { importError: '', importBusy: true, createText: pack().env.importing });
    try {
      const yamlText = await file.text();
      if (!yamlText.trim()) throw new Error('empty environment file');
      if (!isDesktopHost()) {
        const taskId = `preview-import-${Date.now()}`;
        return emit('create-started', { taskId, envName: 'imported', pythonVersion: '3.11', mode: 'import' });
      }
      const parsed = await callBackend(() =>
        backendApi.parseCondaEnvironmentYmlCmd({ filePath: null, yamlText, envNameOverride: null }),
      );
      const envName = isRecord(parsed) ? trimmedText(parsed.envName) : '';
      if (!envName) throw new Error('the file names no environment');
      const answer = await callBackend(() =>
        backendApi.importCondaEnvironmentCmd({ volumeName, filePath: null, yamlText, envNameOverride: envName }),
      );
      const taskId = trimmedText(answer.task_id);
      if (!taskId) throw new Error('the import started no task');
      const pythonVersion = (isRecord(parsed) && trimmedText(parsed.pythonVersion)) || '3.11';
      emit('create-started', { taskId, envName, pythonVersion, mode: 'import' });
    } catch (error) {
      console.error('[importCondaEnv]', error);
      Object.assign(state, { importBusy: false, importError: classifyImportFailure(error) });
    }
  }

  async function exportEnvironment(row: EnvRow | null): Promise<void> {
    if (!isDesktopHost() || !row?.name || !row.pythonPath) {
      state.exportError = pack().env.exportFailed;
      return;
    }
    if (state.exportingKey || state.deletingKey || state.activatingKey) return;
    const key = envKey(row);
    Object.assign(state, { exportingKey: key, exportError: '' });
    try {
      await callBackend(() =>
        backendApi.exportCondaEnvironmentCmd({
          envName: row.name,
          pythonPath: row.pythonPath,
          outputPath: null,
          saveToDownloads: true,
        }),
      );
    } catch (error) {
      console.error('[exportPrivateEnv]', error);
      state.exportError = pack().env.exportFailed;
    } finally {
      if (state.exportingKey === key) state.exportingKey = null;
    }
  }

  return { canStartImport, importFile, exportEnvironment };
}

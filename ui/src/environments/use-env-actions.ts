// Activating and deleting a private environment.
import { backendApi, callBackend, isDesktopHost } from '@/bridge';
import { resolveProgressText, type DashboardPack } from '@/i18n';
import { isRecord, trimmedText } from '@/values';
import { envKey, previewActivePrefix, raiseFraction, type EnvRow } from './env-rows';
import type { EnvState, EnvViewEvents } from './env-state';
import type { EnvList } from './use-env-list';
import { useTaskEvents } from './task-events';

export function useEnvActions(state: EnvState, list: EnvList, pack: () => DashboardPack, emit: EnvViewEvents) {
  function resetDeletion(): void {
    Object.assign(state, {
      deletingKey: null,
      deleteTaskId: null,
      deleteFraction: 0,
      deleteText: '',
      pendingRow: null,
    });
  }

  const deletion = useTaskEvents(
    'conda-delete-finished',
    {
      taskId: () => state.deleteTaskId,
      onProgress({ progress, message }) {
        state.deleteFraction = raiseFraction(state.deleteFraction, progress);
        if (trimmedText(message)) {
          state.deleteText = resolveProgressText(String(message), pack().cliProgress, pack().cliProgress.working);
        }
      },
      onFinished({ status, message }) {
        const key = state.deletingKey;
        state.loadGeneration++;
        deletion.stop();
        if (status === 'finished') {
          if (state.selectedKey === key) {
            state.selectedKey = null;
            // No pane may go on showing an environment that is gone.
            emit('select-env', null);
          }
          state.environments = state.environments.filter((row) => envKey(row) !== key);
          void list.revalidateEnvironments();
          state.actionError = '';
        } else {
          console.error('[deleteCondaEnvironment finished]', message);
          state.actionError = pack().env.deleteFailed;
        }
        resetDeletion();
      },
    },
    '[deletePrivateEnv] listen failed:',
  );

  async function deleteEnvironment(row: EnvRow | null): Promise<void> {
    if (!row || !isDesktopHost() || !row.isPrivate) {
      state.actionError = pack().env.deleteFailed;
      state.pendingRow = null;
      return;
    }
    if (state.deletingKey || state.activatingKey) return;
    const expected = `delete-conda-env-${row.name}`;
    Object.assign(state, {
      actionError: '',
      deletingKey: envKey(row),
      deleteFraction: 0.02,
      deleteText: pack().env.deleting,
      deleteTaskId: expected,
    });
    await deletion.start();
    try {
      const answer = await callBackend(() =>
        backendApi.deleteCondaEnvironmentCmd({ envName: row.name, pythonPath: row.pythonPath }),
      );
      const taskId = trimmedText(answer.task_id);
      if (taskId && taskId !== expected) throw new Error(`unexpected delete taskId: ${taskId}`);
    } catch (error) {
      deletion.stop();
      console.error('[deletePrivateEnv]', error);
      state.actionError = pack().env.deleteFailed;
      resetDeletion();
    }
  }

  async function activateEnvironment(row: EnvRow): Promise<void> {
    if (!row.isPrivate || !row.name || !row.pythonPath) return;
    if (state.deletingKey || state.activatingKey || state.exportingKey) return;
    Object.assign(state, { activatingKey: envKey(row), actionError: '', exportError: '' });
    try {
      if (!isDesktopHost()) {
        state.active = { name: row.name, prefix: previewActivePrefix(row.pythonPath) };
        return;
      }
      const answer = await callBackend(() =>
        backendApi.activateCondaEnvironmentCmd({ envName: row.name, pythonPath: row.pythonPath }),
      );
      if (!isRecord(answer) || answer.success !== true) throw new Error('activation refused');
      state.active = { name: trimmedText(answer.envName) || row.name, prefix: trimmedText(answer.prefix) || null };
      if (answer.terminalOpened === false && answer.terminalError) {
        console.error('[activateCondaEnvironment] terminal:', answer.terminalError);
        state.actionError = pack().env.activateFailed;
      }
    } catch (error) {
      console.error('[activateCondaEnvironment]', error);
      state.actionError = pack().env.activateFailed;
    } finally {
      state.activatingKey = null;
    }
  }

  return { deleteEnvironment, activateEnvironment };
}

// Following the creation, import or package edit that the dashboard hands over.
import { onMounted, onScopeDispose, watch } from 'vue';
import { backendApi, callBackend, isDesktopHost } from '@/bridge';
import { resolveProgressText, type DashboardPack } from '@/i18n';
import { isRecord, trimmedText } from '@/values';
import { classifyEditFailure } from './edit-failure';
import { applyEditResult, envKey, placeholderRow, raiseFraction } from './env-rows';
import type { EnvState, EnvViewEvents, EnvViewProps } from './env-state';
import type { EnvList } from './use-env-list';
import { useTaskEvents } from './task-events';

/** How long a simulated package edit runs in the preview. */
export const previewEditMs = 600;

export function useEnvJobs(
  state: EnvState,
  props: EnvViewProps,
  list: EnvList,
  pack: () => DashboardPack,
  emit: EnvViewEvents,
) {
  const progressText = (message: unknown, current: string) =>
    trimmedText(message)
      ? resolveProgressText(String(message), pack().cliProgress, pack().cliProgress.working)
      : current;

  const creation = useTaskEvents(
    'conda-create-finished',
    {
      taskId: () => props.creatingJob?.taskId,
      onProgress({ progress, message }) {
        state.createFraction = raiseFraction(state.createFraction, progress);
        state.createText = progressText(message, state.createText);
      },
      onFinished({ status, result }) {
        const job = props.creatingJob;
        if (!job) return;
        state.loadGeneration++;
        state.cancelling = false;
        if (status === 'finished') {
          const record = isRecord(result) ? result : {};
          const name = trimmedText(record.envName) || job.envName;
          const placeholder = placeholderRow(name, trimmedText(record.pythonPath), job.pythonVersion);
          state.environments = [...state.environments.filter((row) => row.name !== name), placeholder];
          state.selectedKey = envKey(placeholder);
          emit('clear-creating');
        } else {
          emit('clear-creating');
          Object.assign(state, { createFraction: 0, createText: '' });
        }
        void list.revalidateEnvironments();
      },
    },
    '[conda-env] listen create failed:',
  );

  function followCreation(): void {
    if (!isDesktopHost()) return;
    const job = props.creatingJob;
    state.createFraction = 0.02;
    state.createText = job?.mode === 'import' ? pack().env.importing : pack().env.creating;
    if (!creation.active()) void creation.start();
    else creation.claim();
  }

  watch(
    () => props.creatingJob,
    (job, previous) => {
      if (job?.mode === 'import') state.importBusy = false;
      if (!job) {
        Object.assign(state, { importBusy: false, createFraction: 0, createText: '', cancelling: false });
        return;
      }
      if (job.taskId && job.taskId !== previous?.taskId) followCreation();
    },
    { immediate: true },
  );

  async function cancelCreation(): Promise<void> {
    const taskId = props.creatingJob?.taskId;
    if (!taskId || state.cancelling) return;
    state.cancelling = true;
    if (!isDesktopHost()) {
      emit('clear-creating');
      state.cancelling = false;
      return;
    }
    try {
      await callBackend(() => backendApi.stopCliTask(taskId));
    } catch {
      // The task has ended already, or cannot be stopped: the row goes.
      emit('clear-creating');
      state.cancelling = false;
    }
  }

  const editing = useTaskEvents(
    'conda-install-finished',
    {
      taskId: () => props.installingJob?.taskId,
      onProgress({ progress, message }) {
        state.installFraction = raiseFraction(state.installFraction, progress);
        state.installText = progressText(message, state.installText);
      },
      async onFinished({ status, message, result }) {
        const job = props.installingJob;
        if (status === 'finished') {
          state.loadGeneration++;
          state.installFraction = 1;
          state.environments = applyEditResult(state.environments, result, job?.envName);
          list.reselect();
          emit('clear-installing');
          Object.assign(state, { installFraction: 0, installText: '' });
          await list.revalidateEnvironments();
          return;
        }
        const reason = classifyEditFailure({ status, message });
        if (reason) Object.assign(state, { editFailureOpen: true, editFailureReason: reason });
        emit('clear-installing');
        Object.assign(state, { installFraction: 0, installText: '' });
      },
    },
    '[conda-env] listen install failed:',
  );

  let previewTimer: ReturnType<typeof setTimeout> | undefined;

  watch(
    () => props.installingJob,
    (job, previous) => {
      if (!job?.taskId) return void Object.assign(state, { installFraction: 0, installText: '' });
      if (job.taskId === previous?.taskId) return;
      Object.assign(state, { installFraction: 0.02, installText: pack().addPackages.submitting });
      if (isDesktopHost()) {
        if (!editing.active()) void editing.start();
        else editing.claim();
        return;
      }
      state.installFraction = 1;
      clearTimeout(previewTimer);
      previewTimer = setTimeout(() => {
        emit('clear-installing');
        Object.assign(state, { installFraction: 0, installText: '' });
      }, previewEditMs);
    },
    { immediate: true },
  );

  // Both are followed from the start, so that an end that comes before its job is kept for it.
  onMounted(() => {
    if (isDesktopHost() && !editing.active()) void editing.start();
    if (isDesktopHost() && !creation.active()) void creation.start();
  });

  onScopeDispose(() => clearTimeout(previewTimer));

  return { cancelCreation };
}

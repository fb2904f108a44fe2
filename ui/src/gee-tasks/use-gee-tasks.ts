// The tasks panel's loads: the first one of a project, the polls while a task is active, and the user's refreshes.
import { computed, onScopeDispose, reactive, ref, shallowRef, watch, type Ref } from 'vue';
import { playFinishSound, notifyIfEnabled } from '@/alerts/finish-alerts';
import { backendApi, callBackend, isDesktopHost } from '@/bridge';
import type { DashboardPack } from '@/i18n';
import { fillPlaceholders } from '@/i18n';
import { isRecord } from '@/values';
import {
  finishedSince,
  mergeCachedTasks,
  previewTaskResult,
  taskNameForAlert,
  type DetectGeeTasksResult,
  type FinishKind,
  type GeeTaskSummary,
} from './task-rules';

const fallbackPollMs = 5000;
type Mode = 'initial' | 'poll' | 'user';

function asResult(value: unknown, projectId: string): DetectGeeTasksResult {
  const record = isRecord(value) ? value : {};
  return {
    ...(record as Partial<DetectGeeTasksResult>),
    projectId,
    tasks: Array.isArray(record.tasks) ? (record.tasks as GeeTaskSummary[]) : [],
    activeCount: typeof record.activeCount === 'number' ? record.activeCount : 0,
    recommendedPollIntervalMs:
      typeof record.recommendedPollIntervalMs === 'number' ? record.recommendedPollIntervalMs : 0,
  };
}

export function useGeeTasks(projectId: Readonly<Ref<string>>, pack: Readonly<Ref<DashboardPack>>) {
  const texts = computed(() => pack.value.gee_tasks);
  const result = shallowRef<DetectGeeTasksResult | null>(null);
  const flags = reactive({ initial: false, poll: false, user: false, spinner: false, refreshQueued: false });
  const queryError = ref('');
  const notice = ref('');
  let lastTaskStates = new Map<string, string>();
  let timer: number | undefined;

  function clearTimer(): void {
    clearTimeout(timer);
    timer = undefined;
  }

  function schedulePoll(interval: unknown, activeCount: unknown): void {
    clearTimer();
    const project = projectId.value;
    if (!project) return;
    if (typeof activeCount === 'number' && !(activeCount > 0)) return;
    if (typeof interval !== 'number' || !(interval > 0)) return;
    timer = window.setTimeout(() => {
      if (projectId.value === project) void loadTasks(project, 'poll');
    }, interval);
  }

  function alert(task: GeeTaskSummary, kind: FinishKind): void {
    void playFinishSound(kind);
    const notification = pack.value.geeTaskNotifaction[kind === 'success' ? 'success' : 'fail'];
    const taskName = taskNameForAlert(task);
    const title = notification.title;
    if (!title) return;
    void notifyIfEnabled({ title, body: fillPlaceholders(notification.body, { taskName }) });
  }

  function announceFinishedTasks(tasks: GeeTaskSummary[], mode: Mode): void {
    const seedOnly = mode === 'initial' || lastTaskStates.size === 0;
    const { states, finished } = finishedSince(lastTaskStates, tasks, seedOnly);
    for (const { task, kind } of finished) alert(task, kind);
    lastTaskStates = states;
  }

  async function readCache(project: string): Promise<GeeTaskSummary[]> {
    try {
      const stored = await callBackend(() => backendApi.listCachedGeeTasksCmd({ projectId: project }));
      return asResult(stored, project).tasks;
    } catch (error) {
      console.warn('[gee_tasks] load cache failed:', error);
      return [];
    }
  }

  async function verifyPersisted(project: string, live: DetectGeeTasksResult): Promise<void> {
    const persist = live.persist;
    if (!persist) return void (notice.value = '');
    if (!persist.ok) {
      console.warn('[gee_tasks] persist failed:', persist.message);
      return void (notice.value = texts.value.persistFailed);
    }
    try {
      const stored = await callBackend(() => backendApi.listCachedGeeTasksCmd({ projectId: project }));
      if (projectId.value !== project) return;
      const count = asResult(stored, project).tasks.length;
      if (count < live.tasks.length) {
        console.warn('[gee_tasks] persist verify mismatch:', live.tasks.length, count, persist.upserted);
        notice.value = texts.value.persistFailed;
      } else notice.value = '';
    } catch (error) {
      if (projectId.value !== project) return;
      console.warn('[gee_tasks] persist verify read failed:', error);
      notice.value = texts.value.persistFailed;
    }
  }

  /** Whether a load in this mode may start now; records what it starts. */
  function enter(mode: Mode): boolean {
    if (mode === 'poll') {
      if (flags.initial || flags.poll || flags.user) return false;
      flags.poll = true;
    } else if (mode === 'user') {
      if (flags.initial || flags.user) return false;
      if (flags.poll) {
        flags.refreshQueued = flags.spinner = true;
        return false;
      }
      flags.refreshQueued = false;
      flags.user = flags.spinner = true;
      clearTimer();
    } else {
      if (flags.initial) return false;
      flags.initial = true;
    }
    return true;
  }

  async function loadTasks(project: string, mode: Mode): Promise<void> {
    if (!enter(mode)) return;
    queryError.value = '';
    const current = () => projectId.value === project;
    try {
      let live: DetectGeeTasksResult;
      try {
        live = isDesktopHost()
          ? asResult(
              await callBackend(() => backendApi.detectGeeTasksCmd({ projectId: project, scope: 'all' })),
              project,
            )
          : previewTaskResult(project);
      } catch (error) {
        if (!current()) return;
        console.warn('[gee_tasks] query failed:', error);
        await fallBack(project, mode);
        return;
      }
      if (!current()) return;
      const stored = isDesktopHost() ? await readCache(project) : [];
      if (!current()) return;
      const merged = mergeCachedTasks(live, stored);
      announceFinishedTasks(merged.tasks, mode);
      result.value = merged;
      if (mode === 'poll') notice.value = live.persist && !live.persist.ok ? texts.value.persistFailed : '';
      else if (isDesktopHost()) await verifyPersisted(project, live);
      else notice.value = '';
      if (!current()) return;
      if ((mode === 'poll' && !flags.refreshQueued) || mode === 'initial') {
        schedulePoll(merged.recommendedPollIntervalMs, merged.activeCount);
      }
    } finally {
      leave(project, mode);
    }
  }

  async function fallBack(project: string, mode: Mode): Promise<void> {
    const stored = await readCache(project);
    if (projectId.value !== project) return;
    if (stored.length > 0) {
      const cached: DetectGeeTasksResult = {
        projectId: project,
        tasks: stored,
        activeCount: mergeCachedTasks({ ...previewTaskResult(project), tasks: [] }, stored).activeCount,
        recommendedPollIntervalMs: fallbackPollMs,
      };
      announceFinishedTasks(stored, mode);
      result.value = cached;
      queryError.value = '';
      notice.value = texts.value.cachedFallback;
      if (mode === 'poll') {
        if (!flags.refreshQueued) schedulePoll(fallbackPollMs, cached.activeCount);
      } else clearTimer();
      return;
    }
    if (mode === 'initial') result.value = null;
    if (mode === 'poll') {
      if (!flags.refreshQueued && (result.value?.activeCount ?? 0) > 0)
        schedulePoll(fallbackPollMs, result.value?.activeCount);
      else clearTimer();
      return;
    }
    queryError.value = texts.value.queryFailed;
    notice.value = '';
    clearTimer();
  }

  function leave(project: string, mode: Mode): void {
    // A project change has reset the flags already.
    const current = projectId.value === project;
    if (!current) return;
    if (mode === 'poll') {
      flags.poll = false;
      if (flags.refreshQueued && current) {
        flags.refreshQueued = false;
        void loadTasks(project, 'user');
      }
    } else if (mode === 'user') {
      flags.user = flags.spinner = false;
      if (flags.refreshQueued && current) {
        flags.refreshQueued = false;
        void loadTasks(project, 'user');
      } else if (current) schedulePoll(result.value?.recommendedPollIntervalMs, result.value?.activeCount);
    } else flags.initial = false;
  }

  function refresh(): void {
    const project = projectId.value;
    if (!project || flags.initial || flags.spinner) return;
    if (flags.poll || flags.user) {
      flags.refreshQueued = flags.spinner = true;
      return;
    }
    void loadTasks(project, 'user');
  }

  watch(
    projectId,
    (project) => {
      clearTimer();
      Object.assign(flags, { refreshQueued: false, user: false, spinner: false, poll: false });
      result.value = null;
      lastTaskStates = new Map();
      queryError.value = notice.value = '';
      if (!project) {
        flags.initial = false;
        return;
      }
      flags.initial = false;
      void loadTasks(project, 'initial');
    },
    { immediate: true },
  );

  onScopeDispose(() => {
    clearTimer();
    Object.assign(flags, { initial: false, poll: false, user: false, spinner: false, refreshQueued: false });
  });

  return { result, flags, queryError, notice, refresh };
}

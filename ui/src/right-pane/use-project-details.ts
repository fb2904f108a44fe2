// The three loads of a selected project: status, members and the tasks whose compute the budget sums.
import { reactive, watch } from 'vue';
import { backendApi, callBackend, isDesktopHost } from '@/bridge';
import type { DetectGeeTasksResult } from '@/gee-tasks/task-rules';
import { isRecord } from '@/values';
import { sampleMembers, sampleStatus, sampleTasks } from './project-samples';

export interface ProjectStatus {
  projectId?: string;
  apis?: { api: string; enabled: boolean }[];
  billingAccountId?: string | null;
  billingEnabled?: boolean;
  registrationState?: string | null;
  isRegistered?: boolean;
}

export interface ProjectMember {
  member?: string;
  principal?: string | null;
  kind?: string | null;
  roles?: string[];
}

interface Load<T> {
  data: T | null;
  loading: boolean;
  error: string;
}

const newLoad = <T>(): Load<T> => ({ data: null, loading: false, error: '' });

export function useProjectDetails(
  projectId: () => string,
  failureTexts: () => Record<'status' | 'members' | 'budget', string>,
) {
  const status = reactive(newLoad<ProjectStatus>());
  const members = reactive(newLoad<{ members: ProjectMember[] }>());
  const budget = reactive(newLoad<DetectGeeTasksResult>());
  const tokens = { status: 0, members: 0, budget: 0 };

  async function run<T>(
    name: keyof typeof tokens,
    load: Load<T>,
    call: () => Promise<unknown>,
    sample: () => unknown,
  ): Promise<void> {
    const token = ++tokens[name];
    Object.assign(load, { loading: true, error: '', data: null });
    try {
      const answer = isDesktopHost() ? await call() : sample();
      if (token === tokens[name]) load.data = (isRecord(answer) ? answer : null) as T | null;
    } catch (error) {
      if (token !== tokens[name]) return;
      console.warn(`[right-pannel] ${name} load failed:`, error);
      load.error = failureTexts()[name];
    } finally {
      if (token === tokens[name]) load.loading = false;
    }
  }

  watch(
    projectId,
    (id) => {
      for (const name of Object.keys(tokens) as (keyof typeof tokens)[]) tokens[name]++;
      for (const load of [status, members, budget]) Object.assign(load, newLoad());
      if (!id) return;
      void run(
        'status',
        status,
        () => callBackend(() => backendApi.getGeeProjectStatusCmd({ projectId: id })),
        () => sampleStatus(id),
      );
      void run(
        'members',
        members,
        () => callBackend(() => backendApi.detectGeeProjectMembersCmd({ projectId: id })),
        sampleMembers,
      );
      void run(
        'budget',
        budget,
        () => callBackend(() => backendApi.detectGeeTasksCmd({ projectId: id, scope: 'all' })),
        sampleTasks,
      );
    },
    { immediate: true },
  );

  return { status, members, budget };
}

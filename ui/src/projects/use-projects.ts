// The state of the Projects view: the account, its organisations and projects, a deletion and a creation.
import { computed, onScopeDispose, reactive, ref, shallowRef, type Ref } from 'vue';
import { backendApi, callBackend, isDesktopHost, subscribe, type Unsubscribe } from '@/bridge';
import { resolveProgressText, type DashboardPack } from '@/i18n';
import { isRecord, taskIdOf, trimmedText } from '@/values';
import { followTask } from './follow-task';
import {
  applyOrganizations,
  flagOf,
  isListedProject,
  isOwnProject,
  type GeeOrganizationSummary,
  type GeeProjectSummary,
  type OrganizationState,
} from './project-rules';
import { openInBrowser } from './use-project-sign-in';

export interface CreatingJob {
  taskId: string;
  projectId?: string;
  displayName?: string;
}

export interface ProjectsEvents {
  accountDetected(detected: {
    email: string | null;
    organization: GeeOrganizationSummary | null;
    organizations: GeeOrganizationSummary[];
    canCreateProjects: boolean;
  }): void;
  detectingChanged(detecting: boolean): void;
  accountSelectedChanged(selected: boolean): void;
  selectProject(project: GeeProjectSummary | null): void;
  clearCreating(): void;
}

const startFraction = 0.02;
const notRegisteredStates = ['', 'NOT_REGISTERED', 'REGISTRATION_STATE_UNSPECIFIED'];

export function useProjects(
  pack: Readonly<Ref<DashboardPack>>,
  creatingJob: () => CreatingJob | null | undefined,
  events: ProjectsEvents,
) {
  const texts = computed(() => pack.value.gee);
  const progressText = (message: string, fallback: string) =>
    resolveProgressText(message, pack.value.cliProgress, fallback);

  const account = reactive({
    email: null as string | null,
    username: null as string | null,
    isLoggedIn: false,
    isDetecting: false,
    hasError: false,
  });
  const org = reactive<OrganizationState>({ organization: null, organizations: [], canCreateProjects: false });
  const list = reactive({ accountSelected: false, loading: false, error: '' });
  const projects = shallowRef<GeeProjectSummary[]>([]);
  const selectedProjectId = ref<string | null>(null);
  const deletion = reactive({ projectId: null as string | null, progress: 0, text: '', error: '' });
  const creation = reactive({
    progress: 0,
    text: '',
    error: '',
    registrationPending: false,
    checking: false,
    registrationUrl: '',
  });
  let detection = 0;

  function emitAccount(): void {
    events.accountDetected({
      email: account.email,
      organization: org.organization,
      organizations: org.organizations,
      canCreateProjects: org.canCreateProjects,
    });
  }

  function select(projectId: string | null): void {
    selectedProjectId.value = projectId;
    events.selectProject(projects.value.find((project) => project.projectId === projectId) ?? null);
  }

  function resetProjectsState(): void {
    Object.assign(list, { accountSelected: false, loading: false, error: '' });
    projects.value = [];
    selectedProjectId.value = null;
    Object.assign(deletion, { projectId: null, progress: 0, text: '', error: '' });
    events.accountSelectedChanged(false);
    events.selectProject(null);
  }

  /** Also dismisses a creation's error, which returns to the list. */
  function clearCreateError(): void {
    creation.error = '';
  }

  async function detectAccount({ force = false } = {}): Promise<void> {
    if (!isDesktopHost() || (account.isDetecting && !force)) return;
    const turn = ++detection;
    account.isDetecting = true;
    account.hasError = false;
    Object.assign(org, applyOrganizations(null, [], false));
    resetProjectsState();
    clearCreateError();
    events.detectingChanged(true);
    try {
      const found = await callBackend(backendApi.detectGeeAccountCmd);
      if (turn !== detection) return;
      const detected: Record<string, unknown> = isRecord(found) ? found : {};
      const loggedIn = detected.isLog === true;
      account.email = loggedIn ? trimmedText(detected.account) || null : null;
      account.isLoggedIn = loggedIn;
      account.username = trimmedText(detected.username) || null;
      onDetected?.(loggedIn);
      Object.assign(org, applyOrganizations(detected.organization, detected.organizations, detected.canCreateProjects));
      emitAccount();
    } catch (error) {
      if (turn !== detection) return;
      console.error('[detectGeeAccount]', error);
      Object.assign(account, { hasError: true, isLoggedIn: false, email: null, username: null });
      Object.assign(org, applyOrganizations(null, [], false));
      emitAccount();
    } finally {
      if (turn === detection) {
        account.isDetecting = false;
        events.detectingChanged(false);
      }
    }
  }
  let onDetected: ((loggedIn: boolean) => void) | undefined;

  async function loadProjects(): Promise<void> {
    if (!isDesktopHost() || !account.isLoggedIn || list.loading) return;
    list.accountSelected = true;
    events.accountSelectedChanged(true);
    list.loading = true;
    list.error = '';
    select(null);
    try {
      const result = await callBackend(backendApi.detectGeeProjectsCmd);
      const answer: Record<string, unknown> = isRecord(result) ? result : {};
      const listed = Array.isArray(answer.projects) ? (answer.projects as GeeProjectSummary[]) : [];
      projects.value = listed.filter(isListedProject);
      const email = trimmedText(answer.account);
      if (email && !account.email) {
        account.email = email;
        emitAccount();
      }
    } catch (error) {
      console.error('[detectGeeProjects]', error);
      projects.value = [];
      list.error = texts.value.errorMessage;
    } finally {
      list.loading = false;
    }
  }

  function onOrganizationChanged(payload: unknown): void {
    const changed = isRecord(payload) ? payload : {};
    Object.assign(org, applyOrganizations(changed.organization, changed.organizations, changed.canCreateProjects));
    emitAccount();
  }

  // Deleting.
  let endDeletion: Unsubscribe | undefined;

  function resetDeletion(): void {
    endDeletion?.();
    endDeletion = undefined;
    Object.assign(deletion, { projectId: null, progress: 0, text: '' });
  }

  function failDeletion(reason: unknown): void {
    console.error('[deleteGeeProject]', reason);
    resetDeletion();
    deletion.error = texts.value.deleteFailed;
  }

  async function deleteProject(project: GeeProjectSummary | null): Promise<void> {
    const projectId = trimmedText(project?.projectId);
    if (!projectId || deletion.projectId || !isOwnProject(project)) return;
    if (creation.registrationPending && creatingJob()?.projectId === projectId) {
      stopCreation();
      events.clearCreating();
    }
    Object.assign(deletion, { error: '', projectId, progress: startFraction, text: texts.value.deleting });
    if (!isDesktopHost()) {
      projects.value = projects.value.filter((one) => one.projectId !== projectId);
      if (selectedProjectId.value === projectId) select(null);
      return resetDeletion();
    }
    const expected = `delete-gee-project-${projectId}`;
    try {
      endDeletion = await followTask(expected, 'gee-project-delete-finished', {
        progress(fraction, message) {
          if (fraction !== null) deletion.progress = Math.max(deletion.progress, fraction);
          if (message) deletion.text = progressText(message, texts.value.working);
        },
        finished(payload) {
          if (payload.status !== 'finished') return failDeletionAfter(payload.message);
          projects.value = projects.value.filter((one) => one.projectId !== projectId);
          if (selectedProjectId.value === projectId) select(null);
          deletion.error = '';
          resetDeletion();
        },
      });
      const started = await callBackend(() => backendApi.deleteGeeProjectCmd({ projectId }));
      const taskId = trimmedText(started.task_id);
      if (taskId && taskId !== expected) throw new Error(`unexpected delete taskId: ${taskId}`);
    } catch (error) {
      failDeletion(error);
    }
  }

  function failDeletionAfter(message: unknown): void {
    console.error('[deleteGeeProject finished]', message);
    resetDeletion();
    deletion.error = texts.value.deleteFailed;
  }

  // Following a creation and the registration that may come after it.
  let endCreation: Unsubscribe | undefined;
  let endRegistration: Promise<Unsubscribe | void> | undefined;
  let followedTaskId = '';

  function stopRegistration(): void {
    void endRegistration?.then((end) => end?.());
    endRegistration = undefined;
  }

  function stopCreation(): void {
    endCreation?.();
    endCreation = undefined;
    stopRegistration();
    Object.assign(creation, {
      progress: 0,
      text: '',
      registrationPending: false,
      checking: false,
      registrationUrl: '',
    });
  }

  async function finishCreation(projectId: string): Promise<void> {
    stopCreation();
    events.clearCreating();
    await loadProjects();
    if (projectId) select(projectId);
  }

  function onRegistrationUpdated(payload: unknown): void {
    const job = creatingJob();
    if (!job || taskIdOf(payload) !== job.taskId || flagOf(payload, 'isRegistered', 'is_registered') !== true) return;
    const record = payload as Record<string, unknown>;
    void finishCreation(trimmedText(record.projectId ?? record.project_id) || trimmedText(job.projectId));
  }

  async function onCreationFinished(job: CreatingJob, payload: Record<string, unknown>): Promise<void> {
    endCreation = undefined;
    const result = isRecord(payload.result) ? payload.result : payload;
    const projectId = trimmedText(result.projectId) || trimmedText(job.projectId);
    if (payload.status !== 'finished') {
      console.error('[createGeeProject finished]', payload.message);
      stopCreation();
      creation.error = texts.value.createFailed;
      events.clearCreating();
      return;
    }
    const firstFinished = flagOf(result, 'isFirstFinished', 'is_first_finished') === true;
    if (firstFinished && flagOf(result, 'isRegistered', 'is_registered') === false) {
      creation.registrationPending = true;
      creation.registrationUrl = trimmedText(result.registrationUrl ?? result.registration_url);
      endRegistration = subscribe('gee-project-registration-updated', ({ payload: update }) =>
        onRegistrationUpdated(update),
      ).catch((error) => console.warn('[gee-env] listen registration failed:', error));
      await loadProjects();
      select(projectId);
      return;
    }
    await finishCreation(projectId);
  }

  async function followCreation(job: CreatingJob | null | undefined): Promise<void> {
    const taskId = trimmedText(job?.taskId);
    if (!job || !taskId) {
      followedTaskId = '';
      return stopCreation();
    }
    if (taskId === followedTaskId) return;
    followedTaskId = taskId;
    list.accountSelected = true;
    events.accountSelectedChanged(true);
    stopCreation();
    Object.assign(creation, { progress: startFraction, text: texts.value.creating, error: '' });
    if (!isDesktopHost()) return;
    try {
      const end = await followTask(taskId, 'gee-project-create-finished', {
        progress(fraction, message) {
          if (fraction !== null) creation.progress = Math.max(creation.progress, fraction);
          if (message) creation.text = progressText(message, texts.value.working || texts.value.creating);
        },
        finished: (payload) => void onCreationFinished(job, payload),
      });
      if (followedTaskId === taskId && !creation.registrationPending) endCreation = end;
      else end();
    } catch (error) {
      console.warn('[gee-env] listen creation failed:', error);
    }
  }

  async function checkRegistration(): Promise<void> {
    const job = creatingJob();
    if (!creation.registrationPending || creation.checking || !job) return;
    const projectId = trimmedText(job.projectId);
    creation.checking = true;
    creation.error = '';
    try {
      if (!isDesktopHost()) return void (await finishCreation(projectId));
      const answer = await callBackend(() => backendApi.checkGeeProjectRegistrationCmd({ projectId }));
      const result: Record<string, unknown> = isRecord(answer) ? answer : {};
      if (flagOf(result, 'isRegistered', 'is_registered') === true) return void (await finishCreation(projectId));
      if (notRegisteredStates.includes(trimmedText(result.registrationState))) {
        const url = trimmedText(result.registrationUrl) || creation.registrationUrl;
        creation.registrationUrl = url;
        if (url) await openInBrowser(url).catch((error) => console.warn('[checkGeeProjectRegistration]', error));
      }
    } catch (error) {
      console.error('[checkGeeProjectRegistration]', error);
      creation.error = texts.value.registrationCheckFailed;
    } finally {
      creation.checking = false;
    }
  }

  onScopeDispose(() => {
    endDeletion?.();
    endCreation?.();
    stopRegistration();
  });

  return {
    account,
    org,
    list,
    projects,
    selectedProjectId,
    deletion,
    creation,
    detectAccount,
    loadProjects,
    select,
    deleteProject,
    followCreation,
    checkRegistration,
    clearCreateError,
    onOrganizationChanged,
    /** Tells the sign-in block what each detection found. */
    set onDetected(handler: (loggedIn: boolean) => void) {
      onDetected = handler;
    },
    /** The browser preview's sign-in: counts as signed in without an account. */
    previewSignedIn(): void {
      account.isLoggedIn = true;
    },
  };
}

export type ProjectsState = ReturnType<typeof useProjects>;

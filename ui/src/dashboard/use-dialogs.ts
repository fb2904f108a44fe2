import { computed, reactive, ref, shallowReactive, shallowRef, type Ref } from 'vue';
import { trimmedText } from '@/values';
import type { Job, Template, TemplatesView } from './types';
import type { GoogleAccount } from './use-google-account';
import type { Workspace } from './use-workspace';

/** In the order in which clicks on the mask close them. */
const dialogNames = ['addConda', 'addTemplate', 'editTemplate', 'addPackages', 'addProject'] as const;
type DialogName = (typeof dialogNames)[number];

/** The dashboard's dialogs, and the jobs that they start. */
export function useDialogs(
  workspace: Workspace,
  account: GoogleAccount,
  templatesView: Readonly<Ref<TemplatesView | null>>,
) {
  const open = reactive(new Set<DialogName>());
  const firstOpen = computed(() => dialogNames.find((name) => open.has(name)));
  const jobs = shallowReactive<Record<'environment' | 'packages' | 'project', Job | null>>({
    environment: null,
    packages: null,
    project: null,
  });
  const hasExe = ref(false);
  const templates = shallowRef<Template[]>([]);
  const editedTemplate = shallowRef<Template | null>(null);

  function closeFirst(): void {
    if (firstOpen.value) open.delete(firstOpen.value);
  }

  async function openAddConda(request?: { isExe?: boolean }): Promise<void> {
    if (jobs.environment) return;
    hasExe.value = Boolean(request?.isExe);
    // An environment can be created without templates; the view shows its own failure.
    await templatesView.value?.reloadTemplates().catch(() => {});
    templates.value = [...(templatesView.value?.templates ?? [])];
    open.add('addConda');
  }

  function onEnvironmentStarted(job: Job): void {
    jobs.environment = job;
    open.delete('addConda');
  }

  function openAddPackages(): void {
    const { selectedEnv, volumeName } = workspace;
    if (selectedEnv?.isPrivate && selectedEnv.name && volumeName) open.add('addPackages');
  }

  function onInstallStarted(job: Job): void {
    open.delete('addPackages');
    const taskId = trimmedText(job.taskId);
    if (taskId) jobs.packages = { ...job, taskId };
    else console.error('[dashboard] install-started missing taskId');
  }

  function openAddTemplate(): void {
    open.delete('editTemplate');
    open.add('addTemplate');
  }

  function openEditTemplate(template?: Template | null): void {
    if (!template?.id) return;
    open.delete('addTemplate');
    editedTemplate.value = template;
    open.add('editTemplate');
  }

  async function onTemplateSaved(dialog: DialogName, template?: Template | null): Promise<void> {
    open.delete(dialog);
    await templatesView.value?.reloadTemplates();
    if (template?.id) templatesView.value?.selectTemplateById(String(template.id));
  }

  function onProjectStarted(job: Job): void {
    jobs.project = job;
    open.delete('addProject');
    account.selected = true;
  }

  return reactive({
    open,
    jobs,
    hasExe,
    templates,
    editedTemplate,
    closeFirst,
    openAddConda,
    onEnvironmentStarted,
    openAddPackages,
    onInstallStarted,
    openAddTemplate,
    openEditTemplate,
    onTemplateSaved,
    onProjectStarted,
  });
}

export type Dialogs = ReturnType<typeof useDialogs>;

import { computed, reactive, ref, shallowRef, watch, type Ref } from 'vue';
import type { EnvironmentsView, EnvRow, Template } from './types';

const viewsWithRightPane = ['env-list', 'model-list', 'project-list'];

/** The active view and volume, and the selection that the right pane shows. */
export function useWorkspace(environments: Readonly<Ref<EnvironmentsView | null>>) {
  const view = ref('env-list');
  const activeNav = computed({
    get: () => view.value,
    set: (id) => (view.value = id === 'task-list' ? 'project-list' : id),
  });
  const volumeName = ref<string | null>(null);
  const rightPaneExpanded = ref(false);

  /** Selecting something opens the right pane. */
  function selection<T>() {
    const selected = shallowRef<T | null>(null);
    return computed({
      get: (): T | null => selected.value,
      set(value: T | null) {
        selected.value = value || null;
        if (value) rightPaneExpanded.value = true;
      },
    });
  }
  const selectedEnv = selection<EnvRow>();
  const selectedProject = selection<object>();
  const selectedTemplate = selection<Template>();

  watch(view, () => (selectedEnv.value = selectedProject.value = selectedTemplate.value = null), { flush: 'sync' });
  watch(volumeName, () => (selectedEnv.value = null), { flush: 'sync' });

  // The top bar sets the volume before it reports the choice, so whether that was a change has to be remembered.
  let volumeChanged = false;

  function setVolume(name: string | null): void {
    volumeChanged = name !== volumeName.value;
    volumeName.value = name;
  }

  function onVolumeChosen(): void {
    if (!volumeChanged) environments.value?.rescan();
  }

  return reactive({
    activeNav,
    volumeName,
    selectedEnv,
    selectedProject,
    selectedTemplate,
    rightPaneExpanded,
    hasRightPane: computed(() => viewsWithRightPane.includes(view.value)),
    setVolume,
    onVolumeChosen,
  });
}

export type Workspace = ReturnType<typeof useWorkspace>;

import { computed, reactive, ref, shallowRef } from 'vue';
import { backendApi, callBackend, isDesktopHost } from '@/bridge';
import { isRecord, trimmedText } from '@/values';
import { toTemplateRow, type TemplateRow } from './template-row';

export type ImportSource = { filePath: string; oqtText: null } | { filePath: null; oqtText: string };

/** A file that could not be imported, by its name: an empty one, or one refused for any other reason. */
export interface ImportFailure {
  file: string;
  reason: 'empty' | 'failed';
}

const fileName = (path: string) => path.split(/[\\/]/).filter(Boolean).at(-1) ?? path;

/**
 * The template list of the Templates view and what can be done with it. At most one import, deletion or export runs
 * at a time; `select` reports every change of the selected row.
 */
export function useTemplateList(language: () => string, select: (row: TemplateRow | null) => void) {
  const summaries = shallowRef<unknown[]>([]);
  const templates = computed(() => summaries.value.map((summary) => toTemplateRow(summary, language())));
  const selectedId = ref<string | null>(null);
  const state = reactive({
    loading: false,
    loadFailed: false,
    deletingId: null as string | null,
    exportingId: null as string | null,
    importing: false,
    /** The imports that failed, each shown until the user dismisses them: files handed over together go on. */
    importFailures: [] as ImportFailure[],
    deleteFailed: false,
    exportFailed: false,
  });
  const busy = computed(() => state.importing || state.deletingId !== null || state.exportingId !== null);

  function selectRow(row: TemplateRow | null): void {
    selectedId.value = row?.id ?? null;
    select(row);
  }

  async function loadTemplates(): Promise<void> {
    if (!isDesktopHost()) {
      summaries.value = [];
      return;
    }
    Object.assign(state, { loading: true, loadFailed: false });
    try {
      const answer = await callBackend(() => backendApi.listCondaTemplatesCmd({ language: language() }));
      summaries.value = isRecord(answer) && Array.isArray(answer.templates) ? answer.templates : [];
      if (selectedId.value !== null) {
        selectRow(templates.value.find(({ id }) => id === selectedId.value) ?? null);
      }
    } catch (error) {
      console.error('[listCondaTemplates]', error);
      summaries.value = [];
      state.loadFailed = true;
    } finally {
      state.loading = false;
    }
  }

  function selectTemplateById(id: string): void {
    const row = templates.value.find((template) => template.id === id);
    if (row) selectRow(row);
  }

  function clickRow(row: TemplateRow): void {
    if (state.deletingId === null) selectRow(row);
  }

  async function deleteTemplate(row: TemplateRow): Promise<void> {
    if (busy.value) return;
    Object.assign(state, { deletingId: row.id, deleteFailed: false });
    try {
      if (isDesktopHost()) {
        await callBackend(() => backendApi.deleteCondaTemplateCmd({ templateId: row.id }));
        await loadTemplates();
      } else {
        summaries.value = summaries.value.filter((summary) => isRecord(summary) && summary.id !== row.id);
      }
      if (selectedId.value === row.id) selectRow(null);
    } catch (error) {
      console.error('[deleteCondaTemplate]', error);
      state.deleteFailed = true;
    } finally {
      state.deletingId = null;
    }
  }

  async function exportTemplate(row: TemplateRow): Promise<void> {
    if (!isDesktopHost() || !row.id) {
      state.exportFailed = true;
      return;
    }
    if (busy.value) return;
    Object.assign(state, { exportingId: row.id, exportFailed: false });
    try {
      await callBackend(() =>
        backendApi.exportCondaTemplateCmd({
          templateId: row.id,
          language: language(),
          outputPath: null,
          saveToDownloads: true,
        }),
      );
    } catch (error) {
      console.error('[exportCondaTemplate]', error);
      state.exportFailed = true;
    } finally {
      if (state.exportingId === row.id) state.exportingId = null;
    }
  }

  async function runImport(source: ImportSource): Promise<void> {
    const payload = { ...source, nameOverride: null, descriptionOverride: null, language: language() };
    const preview = await callBackend(() => backendApi.parseCondaTemplateOqtCmd(payload));
    if (!isRecord(preview) || preview.readyToImport !== true || !trimmedText(preview.name)) {
      throw new Error('the template file cannot be imported as it is');
    }
    const imported = await callBackend(() => backendApi.importCondaTemplateCmd(payload));
    await loadTemplates();
    const id = isRecord(imported) && isRecord(imported.template) ? trimmedText(imported.template.id) : '';
    if (id) selectTemplateById(id);
  }

  /**
   * Imports a file's text (`read` gives it) or a file by path; refused while another change runs. A failure joins
   * those shown, under the file's name.
   */
  async function importTemplate(
    source: { path: string } | { name: string; read: () => Promise<string> },
  ): Promise<void> {
    if (busy.value) return;
    state.importing = true;
    const file = 'path' in source ? fileName(source.path) : source.name;
    try {
      const input: ImportSource =
        'path' in source ? { filePath: source.path, oqtText: null } : { filePath: null, oqtText: await source.read() };
      if (input.oqtText !== null && !input.oqtText.trim()) {
        console.error('[importCondaTemplate] the chosen file is empty');
        state.importFailures.push({ file, reason: 'empty' });
        return;
      }
      if (!isDesktopHost()) return await loadTemplates();
      await runImport(input);
    } catch (error) {
      console.error('[importCondaTemplate]', error);
      state.importFailures.push({ file, reason: 'failed' });
    } finally {
      state.importing = false;
    }
  }

  async function importFromFilePath(path: string): Promise<void> {
    const trimmed = path.trim();
    if (trimmed && !busy.value) await importTemplate({ path: trimmed });
  }

  return {
    templates,
    selectedId,
    state,
    busy,
    loadTemplates,
    selectTemplateById,
    clickRow,
    deleteTemplate,
    exportTemplate,
    importTemplate,
    importFromFilePath,
  };
}

// The state of the Environments view, shared by the parts that load, delete, import and follow tasks.
import { reactive } from 'vue';
import type { Job } from '@/dashboard/types';
import type { EditFailureReason } from './edit-failure';
import type { EnvRow } from './env-rows';

/** A creation or an import that the dashboard holds. */
export interface CreatingJob extends Job {
  envName: string;
  pythonVersion: string;
  mode?: 'import';
}

/** A package edit that the dashboard holds. */
export interface InstallingJob extends Job {
  envName: string;
  packages: string[];
  removed: string[];
}

export interface EnvViewProps {
  volumeName?: string | null;
  creatingJob?: CreatingJob | null;
  installingJob?: InstallingJob | null;
  language?: string | null;
}

export interface EnvViewEvents {
  (event: 'select-env', row: EnvRow | null): void;
  (event: 'open-add-conda', request: { isExe: boolean }): void;
  (event: 'create-started', job: CreatingJob): void;
  (event: 'clear-creating'): void;
  (event: 'clear-installing'): void;
}

export function createEnvState() {
  return reactive({
    /** Rows are replaced whole, never changed in place, so they are held as plain data (see `toEnvRow`). */
    environments: [] as EnvRow[],
    scanning: false,
    /** A load of the list waits for its answer. */
    loading: false,
    /** The volume whose answer the rows are; until one is in, the view never says that it found nothing. */
    listedVolume: null as string | null,
    isExe: false,
    active: { name: null as string | null, prefix: null as string | null },
    selectedKey: null as string | null,
    activatingKey: null as string | null,
    deletingKey: null as string | null,
    deleteTaskId: null as string | null,
    deleteFraction: 0,
    deleteText: '',
    exportingKey: null as string | null,
    /** The row that the more-menu or the delete confirmation acts on. */
    pendingRow: null as EnvRow | null,
    actionError: '',
    exportError: '',
    loadGeneration: 0,
    createFraction: 0,
    createText: '',
    cancelling: false,
    installFraction: 0,
    installText: '',
    editFailureOpen: false,
    editFailureReason: 'other' as EditFailureReason,
    importBusy: false,
    importError: '' as '' | 'duplicate' | 'failed',
  });
}

export type EnvState = ReturnType<typeof createEnvState>;

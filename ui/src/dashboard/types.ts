// The records that travel between views, dialogs and the right pane, as far as the frame itself reads them.

export interface EnvRow {
  name?: string;
  isPrivate?: boolean;
  packages?: unknown[];
}

export interface Template {
  id?: string | number;
}

/** A running backend task, as the dialog or view that started it describes it. */
export interface Job {
  taskId: string;
}

export interface DetectedAccount {
  email?: string | null;
  organization?: { displayName?: string; organizationId?: string } | null;
}

// What the views expose to the frame.

export interface EnvironmentsView {
  rescan(): unknown;
}

export interface TemplatesView {
  templates?: Template[];
  reloadTemplates(): Promise<unknown>;
  selectTemplateById(id: string): unknown;
  importFromFilePath(path: string): unknown;
}

export interface ProjectsView {
  detectAccount(options: { force: boolean }): unknown;
  loadProjects(): unknown;
}

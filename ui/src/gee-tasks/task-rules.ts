// Earth Engine task records as the tasks panel reads, merges, formats and watches them.
import { trimmedText } from '@/values';

export interface GeeTaskSummary {
  name?: string | null;
  operationId?: string | null;
  description?: string | null;
  state?: string | null;
  stateRaw?: string | null;
  progress?: number | null;
  createTime?: string | null;
  updateTime?: string | null;
  startTime?: string | null;
  endTime?: string | null;
  batchEecuUsageSeconds?: number | null;
  done?: boolean | null;
  errorCode?: number | null;
  errorMessage?: string | null;
}

export interface DetectGeeTasksResult {
  projectId?: string;
  account?: string | null;
  scope?: string;
  tasks: GeeTaskSummary[];
  activeCount: number;
  recommendedPollIntervalMs: number;
  persist?: { ok: boolean; upserted?: number; archived?: number; message?: string | null } | null;
}

const missing = '—';
const activeStates = ['PENDING', 'RUNNING', 'CANCELLING'];

export const taskKey = (task: GeeTaskSummary): string => trimmedText(task.operationId) || trimmedText(task.name);

export const isActiveTask = (task: GeeTaskSummary): boolean =>
  activeStates.includes(String(task.state ?? '').toUpperCase());

const hasValue = (value: unknown) => value !== null && value !== undefined;

export function normalizeTaskState(task: GeeTaskSummary): string {
  const state = (trimmedText(task.state) || trimmedText(task.stateRaw)).toUpperCase();
  const renamed: Record<string, string> = {
    COMPLETED: 'SUCCEEDED',
    SUCCESS: 'SUCCEEDED',
    READY: 'PENDING',
    CANCEL_REQUESTED: 'CANCELLING',
  };
  if (renamed[state]) return renamed[state];
  if (!state && task.done === true) {
    return trimmedText(task.errorMessage) || hasValue(task.errorCode) ? 'FAILED' : 'SUCCEEDED';
  }
  return state;
}

const timeOf = (value: unknown) => {
  const time = typeof value === 'string' ? Date.parse(value) : NaN;
  return Number.isNaN(time) ? 0 : time;
};

/** The stored copies joined with the live tasks (a live one replaces its copy), newest first. */
export function mergeCachedTasks(live: DetectGeeTasksResult, stored: GeeTaskSummary[]): DetectGeeTasksResult {
  if (stored.length === 0) return live;
  const byKey = new Map<string, GeeTaskSummary>();
  let unkeyed = 0;
  for (const task of [...stored, ...live.tasks]) byKey.set(taskKey(task) || `\0${unkeyed++}`, task);
  // Array.prototype.sort is stable, so equal times keep the map's order.
  const tasks = [...byKey.values()].sort((a, b) => timeOf(b.createTime) - timeOf(a.createTime));
  return { ...live, tasks, activeCount: tasks.filter(isActiveTask).length };
}

export type FinishKind = 'success' | 'failed';

/**
 * Compares the tasks' states with those seen at the previous load and tells which tasks finished in between. The
 * returned map replaces the previous one, so tasks that left the list are forgotten.
 */
export function finishedSince(
  previous: ReadonlyMap<string, string>,
  tasks: GeeTaskSummary[],
  seedOnly: boolean,
): { states: Map<string, string>; finished: { task: GeeTaskSummary; kind: FinishKind }[] } {
  const states = new Map<string, string>();
  const finished: { task: GeeTaskSummary; kind: FinishKind }[] = [];
  for (const task of tasks) {
    const key = taskKey(task);
    if (!key) continue;
    const state = normalizeTaskState(task);
    states.set(key, state);
    const before = previous.get(key);
    if (seedOnly || before === undefined || before === state || !activeStates.includes(before)) continue;
    if (state === 'SUCCEEDED') finished.push({ task, kind: 'success' });
    else if (state === 'FAILED') finished.push({ task, kind: 'failed' });
  }
  return { states, finished };
}

export function taskNameForAlert(task: GeeTaskSummary): string {
  return trimmedText(task.description) || trimmedText(task.operationId) || missing;
}

export function shortTaskName(task: GeeTaskSummary): string {
  const name = trimmedText(task.description) || trimmedText(task.operationId);
  if (!name) return missing;
  const characters = [...name];
  return characters.length > 10 ? `${characters.slice(0, 10).join('')}…` : name;
}

export function taskProgressPercent(task: GeeTaskSummary): number {
  if (typeof task.progress === 'number' && !Number.isNaN(task.progress)) {
    return Math.min(100, Math.max(0, Math.round(task.progress * 100)));
  }
  if (isActiveTask(task)) return 0;
  return task.done === true ? 100 : 0;
}

export function formatDuration(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return missing;
  const whole = Math.floor(seconds);
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const pad = (value: number) => String(value).padStart(2, '0');
  if (hours > 0) return `${hours}h ${pad(minutes)}m`;
  if (minutes > 0) return `${minutes}m ${pad(whole % 60)}s`;
  return `${whole}s`;
}

export function formatElapsed(task: GeeTaskSummary, now: number = Date.now()): string {
  const start = Date.parse(String(task.startTime || task.createTime || ''));
  if (Number.isNaN(start)) return missing;
  let end = now;
  if (!isActiveTask(task)) {
    const finished = Date.parse(String(task.endTime || task.updateTime || ''));
    if (!Number.isNaN(finished)) end = finished;
  }
  return formatDuration((end - start) / 1000);
}

export function formatEecuSeconds(value: unknown, unavailable: string): string {
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0) return unavailable;
  const digits = value >= 100 || Number.isInteger(value) ? 0 : 2;
  return `${value.toFixed(digits)} EECU·s`;
}

export function taskFailReason(task: GeeTaskSummary, unavailable: string): string {
  const message = trimmedText(task.errorMessage);
  const code = hasValue(task.errorCode) ? trimmedText(task.errorCode) : '';
  if (message && code) return `${message} (${code})`;
  return message || code || unavailable;
}

/** Every load of the browser preview: no tasks, and nothing to poll. */
export const previewTaskResult = (projectId: string): DetectGeeTasksResult => ({
  projectId,
  scope: 'all',
  tasks: [],
  activeCount: 0,
  recommendedPollIntervalMs: 0,
  persist: { ok: false },
});

// Subscriptions to a task's progress and end, dropped together.
import { onScopeDispose } from 'vue';
import { subscribe, type Unsubscribe } from '@/bridge';
import { isRecord, taskIdOf } from '@/values';

export interface TaskHandlers {
  /** The task whose events count; read on every event, so that a replaced task's events are ignored. */
  taskId(): string | null | undefined;
  onProgress(payload: { progress?: unknown; message?: unknown }): void;
  onFinished(payload: { status?: unknown; message?: unknown; result?: unknown }): void;
}

/** How long an end heard before its task was wanted can still be claimed, and how many are kept. */
const claimWindowMs = 10_000;
const keptEnds = 16;

/** Follows one task kind through "cli-task-progress" and its finish event, for the component's life at most. */
export function useTaskEvents(finishEvent: string, handlers: TaskHandlers, tag: string) {
  let handles: Promise<Unsubscribe>[] = [];
  let generation = 0;
  // A task can end before its job reaches the view (a creation that fails at once): its end waits here.
  const unclaimed = new Map<string, { end: object; at: number }>();

  function keep(payload: unknown): void {
    const taskId = isRecord(payload) ? taskIdOf(payload) : undefined;
    if (!taskId) return;
    unclaimed.delete(taskId);
    unclaimed.set(taskId, { end: payload as object, at: Date.now() });
    if (unclaimed.size > keptEnds) unclaimed.delete(unclaimed.keys().next().value!);
  }

  const matches = (payload: unknown) => {
    const wanted = handlers.taskId();
    return Boolean(wanted) && isRecord(payload) && taskIdOf(payload) === wanted;
  };

  function stop(): void {
    generation++;
    for (const handle of handles) void handle.then((unsubscribe) => unsubscribe()).catch(() => {});
    handles = [];
  }

  /** Resolves once both subscriptions stand (or failed, which is logged). */
  async function start(): Promise<void> {
    stop();
    const mine = generation;
    const live = () => mine === generation;
    handles = [
      subscribe(
        'cli-task-progress',
        ({ payload }) => live() && matches(payload) && handlers.onProgress(payload as object),
      ),
      subscribe(finishEvent, ({ payload }) => {
        if (!live()) return;
        if (matches(payload)) handlers.onFinished(payload as object);
        else keep(payload);
      }),
    ];
    await Promise.all(handles).catch((error) => console.warn(tag, error));
  }

  const active = () => handles.length > 0;

  /** Hands the wanted task's end over if it came, shortly, before the task was wanted. */
  function claim(): boolean {
    const taskId = handlers.taskId();
    const kept = taskId ? unclaimed.get(taskId) : undefined;
    if (!kept) return false;
    unclaimed.delete(taskId!);
    if (Date.now() - kept.at > claimWindowMs) return false;
    handlers.onFinished(kept.end);
    return true;
  }

  onScopeDispose(stop);
  return { start, stop, active, claim };
}

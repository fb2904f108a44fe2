// Subscriptions to a task's progress and end, dropped together.
import { onScopeDispose } from 'vue';
import { subscribe, type Unsubscribe } from '@/bridge';
import { isRecord } from '@/values';
import { taskIdOf } from './env-rows';

export interface TaskHandlers {
  /** The task whose events count; read on every event, so that a replaced task's events are ignored. */
  taskId(): string | null | undefined;
  onProgress(payload: { progress?: unknown; message?: unknown }): void;
  onFinished(payload: { status?: unknown; message?: unknown; result?: unknown }): void;
}

/** Follows one task kind through "cli-task-progress" and its finish event, for the component's life at most. */
export function useTaskEvents(finishEvent: string, handlers: TaskHandlers, tag: string) {
  let handles: Promise<Unsubscribe>[] = [];
  let generation = 0;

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
      subscribe(finishEvent, ({ payload }) => live() && matches(payload) && handlers.onFinished(payload as object)),
    ];
    await Promise.all(handles).catch((error) => console.warn(tag, error));
  }

  const active = () => handles.length > 0;

  onScopeDispose(stop);
  return { start, stop, active };
}

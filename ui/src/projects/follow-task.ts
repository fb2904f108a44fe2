import { subscribe, type Unsubscribe } from '@/bridge';
import { isRecord, taskIdOf, trimmedText } from '@/values';

/** A backend task's progress and finish event, filtered by its id. Both subscriptions are made before `start`. */
export async function followTask(
  taskId: string,
  finishEvent: string,
  handlers: {
    progress(fraction: number | null, message: string): void;
    finished(payload: Record<string, unknown>): void;
  },
): Promise<Unsubscribe> {
  const ends: Unsubscribe[] = [];
  const stop = () => ends.splice(0).forEach((end) => end());
  try {
    ends.push(
      await subscribe('cli-task-progress', ({ payload }) => {
        if (taskIdOf(payload) !== taskId || !isRecord(payload)) return;
        const fraction =
          typeof payload.progress === 'number' && Number.isFinite(payload.progress) ? payload.progress : null;
        handlers.progress(fraction, trimmedText(payload.message));
      }),
    );
    ends.push(
      await subscribe(finishEvent, ({ payload }) => {
        if (taskIdOf(payload) !== taskId || !isRecord(payload)) return;
        stop();
        handlers.finished(payload);
      }),
    );
  } catch (error) {
    stop();
    throw error;
  }
  return stop;
}

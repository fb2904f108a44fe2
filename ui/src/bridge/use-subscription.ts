import { onMounted, onScopeDispose } from 'vue';
import { subscribe, type Unsubscribe } from './shell/events';
import { isDesktopHost } from './shell/transport';

/**
 * A subscription that ends with its component at the latest, even when the host has not answered yet. Starting does
 * nothing outside the shell; a failure is logged after `failureText`, and the component carries on without.
 */
export function useSubscription(open: () => Promise<Unsubscribe>, failureText: string) {
  let current: Promise<Unsubscribe | void> | undefined;
  let disposed = false;

  function stop(): void {
    void current?.then((unsubscribe) => unsubscribe?.());
    current = undefined;
  }

  async function start(): Promise<void> {
    if (disposed || !isDesktopHost()) return;
    await (current ??= open().catch((error) => console.warn(failureText, error)));
  }

  onScopeDispose(() => {
    disposed = true;
    stop();
  });
  return { start, stop };
}

/** A subscription to a named event whose payloads go to `handler`; see `useSubscription`. */
export function useEventSubscription(event: string, handler: (payload: unknown) => void, failureText: string) {
  return useSubscription(() => subscribe(event, ({ payload }) => handler(payload)), failureText);
}

/** Listens to a named event while the component is mounted. */
export function useShellEvent(event: string, handler: (payload: unknown) => void, failureText: string): void {
  onMounted(useEventSubscription(event, handler, failureText).start);
}

import { invoke, requireTransport, type Transport } from './transport';

export interface ShellEvent {
  event: string;
  payload: unknown;
}

export type Unsubscribe = () => void;

// The host delivers an event once per window; an EventTarget fans it out and keeps one throwing handler from
// starving the others.
const dispatchers = new WeakMap<Transport, EventTarget>();

function dispatcherOf(transport: Transport): EventTarget {
  const known = dispatchers.get(transport);
  if (known) return known;
  const dispatcher = new EventTarget();
  transport.onEvent((event, payload) => dispatcher.dispatchEvent(new CustomEvent(event, { detail: payload })));
  dispatchers.set(transport, dispatcher);
  return dispatcher;
}

/** Receives an event of the backend, the host or any window, until the returned handle is called. */
export async function subscribe(event: string, handler: (event: ShellEvent) => void): Promise<Unsubscribe> {
  const dispatcher = dispatcherOf(requireTransport());
  const listener = (delivered: Event) => handler({ event, payload: (delivered as CustomEvent).detail });

  // Listening starts before the host is asked: its first event may overtake its answer.
  dispatcher.addEventListener(event, listener);
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', { event });
  } catch (error) {
    dispatcher.removeEventListener(event, listener);
    throw error;
  }

  let active = true;
  return () => {
    if (!active) return;
    active = false;
    dispatcher.removeEventListener(event, listener);
    invoke('plugin:event|unlisten', { event, eventId }).catch((error) =>
      console.warn(`[bridge] unlisten ${event} failed:`, error),
    );
  };
}

/** Delivers an event to every listening window, this one included. */
export async function emit(event: string, payload: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload });
}

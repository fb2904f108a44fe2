/** What a host injects into the page; see docs/bridge.md. */
export interface Transport {
  platform: string;
  windowLabel: string;
  /** False where the engine accepts `backdrop-filter` but draws nothing (WebKitGTK without a GPU). */
  drawsBackdropBlur?: boolean;
  invoke(command: string, args?: object): Promise<{ ok: true; value: unknown } | { ok: false; error: unknown }>;
  onEvent(receiver: (event: string, payload: unknown) => void): void;
}

declare global {
  interface Window {
    __ORBIQUILL_TRANSPORT__?: Transport;
  }
}

export type InvokeOutcome<T> = { status: 'ok'; data: T } | { status: 'error'; error: unknown };

export function findTransport(): Transport | undefined {
  return typeof window === 'undefined' ? undefined : window.__ORBIQUILL_TRANSPORT__;
}

export function requireTransport(): Transport {
  const transport = findTransport();
  if (!transport) throw new Error('The page is not running inside the desktop shell');
  return transport;
}

/** False in the browser preview, where there is no backend. */
export function isDesktopHost(): boolean {
  return findTransport() !== undefined;
}

/** Calls a command. Rejects only when the call cannot be made at all. */
export async function invokeOutcome<T>(command: string, args?: object): Promise<InvokeOutcome<T>> {
  const reply = await requireTransport().invoke(command, args);
  return reply.ok ? { status: 'ok', data: reply.value as T } : { status: 'error', error: reply.error };
}

/** Calls a command, and rejects with the value that it fails with. */
export async function invoke<T = null>(command: string, args?: object): Promise<T> {
  const outcome = await invokeOutcome<T>(command, args);
  if (outcome.status === 'error') throw outcome.error;
  return outcome.data;
}

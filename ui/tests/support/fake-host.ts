import { flushPromises } from '@vue/test-utils';

type Args = Record<string, any>;
/** Answers a command; what it throws becomes the command's failure. */
export type Handlers = Record<string, (args: Args) => unknown>;

export const errorRecord = (code: string, message = '失败') => ({ success: false, code, message });

export const failWith = (error: unknown) => () => {
  throw error;
};

/** A promise that the test settles. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((settle) => (resolve = settle));
  return { promise, resolve };
}

/** Puts the page inside a host that records calls, delivers subscribed events and refuses unknown commands. */
export function installFakeHost(
  overrides: Handlers = {},
  { windowLabel = 'main', platform = 'linux', drawsBackdropBlur = undefined as boolean | undefined } = {},
) {
  const calls: { command: string; args?: Args }[] = [];
  const subscriptions = new Map<number, string>();
  const receivers: ((event: string, payload: unknown) => void)[] = [];

  function deliver(event: string, payload: unknown): void {
    if ([...subscriptions.values()].includes(event)) for (const receiver of receivers) receiver(event, payload);
  }

  let lastId = 0;
  const handlers: Handlers = {
    'plugin:event|listen': ({ event }) => {
      subscriptions.set(++lastId, event);
      return lastId;
    },
    'plugin:event|unlisten': ({ eventId }) => subscriptions.delete(eventId),
    'plugin:event|emit': ({ event, payload }) => deliver(event, payload),
    'plugin:window|get_all_windows': () => ['main'],
    report_frontend_error: () => null,
    get_settings: () => ({ theme: 'system', language: 'en-US' }),
    patch_settings: () => ({}),
    ...overrides,
  };

  window.__ORBIQUILL_TRANSPORT__ = {
    platform,
    windowLabel,
    ...(drawsBackdropBlur === undefined ? {} : { drawsBackdropBlur }),
    onEvent: (receiver) => receivers.push(receiver),
    async invoke(command, args) {
      calls.push({ command, args });
      const handler = handlers[command] ?? failWith(`Command ${command} not found`);
      try {
        return { ok: true, value: await handler(args ?? {}) };
      } catch (error) {
        return { ok: false, error };
      }
    },
  };

  return {
    calls,
    handlers,
    subscriptions,
    /** The arguments of every call of a command so far. */
    argsOf: (command: string) => calls.filter((call) => call.command === command).map(({ args }) => args),
    async send(event: string, payload: unknown): Promise<void> {
      deliver(event, payload);
      await flushPromises();
    },
  };
}

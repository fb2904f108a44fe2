import { subscribe } from './events';
import { invoke } from './transport';

/** Shows a web or mail address in the user's own program. */
export const openUrl = (url: string) => invoke('plugin:opener|open_url', { url });

export const isPermissionGranted = () => invoke<boolean>('plugin:notification|is_permission_granted');
export const requestPermission = () => invoke<string>('plugin:notification|request_permission');

export const restartApp = () => invoke('plugin:process|restart');

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: object };

/** An update on offer, held by the host under `rid` until it is closed. */
export class Update {
  readonly rid: number;
  readonly version: string;
  readonly date: string;
  readonly body: string;
  readonly currentVersion: string;
  readonly rawJson: unknown;

  constructor(offer: {
    rid: number;
    version?: unknown;
    date?: unknown;
    body?: unknown;
    currentVersion?: unknown;
    rawJson?: unknown;
  }) {
    this.rid = offer.rid;
    this.version = String(offer.version ?? '');
    this.date = String(offer.date ?? '');
    this.body = String(offer.body ?? '');
    this.currentVersion = String(offer.currentVersion ?? '');
    this.rawJson = offer.rawJson;
  }

  /** Resolves once the update is installed; its progress goes to `onEvent` as it comes. */
  async downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    // The progress channel: the host's events of this offer.
    const unsubscribe = await subscribe('updater://progress', ({ payload }) => {
      const message = payload as { rid?: unknown; event?: unknown; data?: unknown } | null;
      if (message?.rid === this.rid) onEvent?.({ event: message.event, data: message.data ?? {} } as DownloadEvent);
    });
    try {
      await invoke('plugin:updater|download_and_install', { rid: this.rid });
    } finally {
      unsubscribe();
    }
  }

  close = () => invoke('plugin:resources|close', { rid: this.rid });
}

/** Null when nothing newer is offered. */
export async function checkForUpdate(): Promise<Update | null> {
  const offer = await invoke<{ rid: number } | null>('plugin:updater|check');
  return offer ? new Update(offer) : null;
}

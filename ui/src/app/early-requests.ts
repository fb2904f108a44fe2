// The dashboard's first questions, asked as soon as the page runs, so that the backend answers them while the page is
// still being built. Each early answer is handed out once; any later question goes to the backend as usual.
import { backendApi, callBackend, type DiskInfo } from '@/bridge';

type Disks = Awaited<ReturnType<typeof scanDisks>>;
type EnvCache = Awaited<ReturnType<typeof loadEnvCache>>;

const scanDisks = () => callBackend(backendApi.scanDisksCmd);
const loadEnvCache = (volumeName: string) => callBackend(() => backendApi.loadCondaEnvCacheCmd({ volumeName }));

let disks: Promise<Disks> | undefined;
let envCache: { volume: string; answer: Promise<EnvCache> } | undefined;
let envCacheTaken = false;
let envCacheSettled: Promise<void> | undefined;

// An early answer that no one takes must not be reported as an unhandled rejection; its taker sees the failure.
const quiet = <T>(answer: Promise<T>) => (answer.catch(() => undefined), answer);

/** The volume that the dashboard opens: the internal one, or else the first. */
export function openingVolume(items: readonly DiskInfo[]): string | null {
  return (items.find(({ kind }) => kind === 'internal') ?? items[0])?.name ?? null;
}

/** Asks for the volumes, before the page knows what it shows. */
export function askDisksEarly(): void {
  disks = quiet(scanDisks());
}

/** Once the window is known to open with the dashboard: asks for the cached environments of the volume that it opens. */
export function askEnvCacheEarly(): void {
  envCacheSettled = disks?.then(
    async (answer) => {
      const volume = openingVolume(answer.disks);
      if (!volume || envCacheTaken) return;
      envCache = { volume, answer: quiet(loadEnvCache(volume)) };
      await envCache.answer.catch(() => undefined);
    },
    () => undefined,
  );
}

/** Settles once the early cached environments have come, whatever they were, or at once if none were asked for. */
export function earlyEnvCacheSettled(): Promise<void> {
  return envCacheSettled ?? Promise.resolve();
}

/** When the window opens with something else: an answer taken later could be out of date. */
export function forgetEarlyRequests(): void {
  disks = envCache = envCacheSettled = undefined;
}

/** The early answer about the volumes, if one was asked for and not yet taken. */
export function takeEarlyDisks(): Promise<Disks> | undefined {
  const answer = disks;
  disks = undefined;
  return answer;
}

/** The early cached environments of `volume`; the first load of any volume ends the offer. */
export function takeEarlyEnvCache(volume: string): Promise<EnvCache> | undefined {
  const early = envCache;
  envCache = undefined;
  envCacheTaken = true;
  return early?.volume === volume ? early.answer : undefined;
}

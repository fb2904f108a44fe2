import { backendApi, callBackend } from '@/bridge';

type SetupResult = Awaited<ReturnType<typeof callEnsure>>;

const callEnsure = () => callBackend(backendApi.ensureWelcomeEnvironmentCmd);

let running: Promise<SetupResult> | null = null;

/**
 * Runs the toolchain setup, or joins the one that runs already: a welcome step made anew (the flow may be removed and
 * made again while a setup runs) must not start a second.
 */
export function ensureWelcomeEnvironment(): Promise<SetupResult> {
  running ??= callEnsure().finally(() => (running = null));
  return running;
}

import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { copyFile, link, mkdir, mkdtemp, readFile, rm, symlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { onTestFinished } from 'vitest';
import { approveSignIn } from './fixture-volume';

export interface BackendOptions {
  /** Command-line arguments, such as files opened with the application. */
  args?: string[];
  env?: Record<string, string>;
  /** "installed" puts the stand-in tools (tests/standins) where the toolchain lives; "unreachable" offers no download. */
  toolchain?: 'installed' | 'unreachable';
  /** Puts the micromamba stand-in (ORBIQUILL_STANDIN names the program) where the application installs its own. */
  micromamba?: boolean;
  /** Writes files into the home before the start; the result tells where they are. */
  files?: Record<string, string>;
  /** Runs in the new home before the bridge starts; its variables are added to the bridge's environment. */
  prepare?: (home: string) => Promise<Record<string, string>>;
  /** Runs a copy of the bridge from `<prefix>/bin`, marked as a user's own install of these files. */
  installedIn?: { prefix: string; files: string[] };
}

const dataRoot = (home: string) => join(home, '.local/share/Orbiquill');

async function placeStandIns(executable: string, home: string): Promise<void> {
  const standin = join(dirname(executable), 'orbiquill-standin');
  for (const path of ['mamba/bin/micromamba', 'env/bin/python', 'google-cloud-sdk/bin/gcloud']) {
    const target = join(dataRoot(home), path);
    await mkdir(dirname(target), { recursive: true });
    await copyFile(standin, target);
  }
}

/** Runs the browser-test bridge (docs/bridge.md) for the calling test, in a home of its own with these settings. */
export async function startBackend(
  settings?: object,
  { args = [], env = {}, toolchain, micromamba = false, files = {}, prepare, installedIn }: BackendOptions = {},
) {
  const built = process.env.ORBIQUILL_BROWSER_BRIDGE;
  if (!built) throw new Error('ORBIQUILL_BROWSER_BRIDGE must name the orbiquill-browser-bridge executable');
  let executable = built;
  if (installedIn) {
    executable = join(installedIn.prefix, 'bin/orbiquill-browser-bridge');
    await mkdir(dirname(executable), { recursive: true });
    // A second name of the same file costs no space.
    await link(built, executable).catch(() => copyFile(built, executable));
    const marker = join(installedIn.prefix, 'share/com.ortwell.orbiquill/install.json');
    await mkdir(dirname(marker), { recursive: true });
    await writeFile(marker, JSON.stringify({ files: ['bin/orbiquill-browser-bridge', ...installedIn.files] }));
  }

  const home = await mkdtemp(join(tmpdir(), 'orbiquill-home-'));
  const variables: Record<string, string> = { HOME: home, PATH: process.env.PATH ?? '', ...env };
  for (const [path, text] of Object.entries(files)) {
    await mkdir(dirname(join(home, path)), { recursive: true });
    await writeFile(join(home, path), text);
  }
  if (toolchain === 'installed') {
    await placeStandIns(built, home);
    variables.ORBIQUILL_STANDIN_LOG = join(home, 'standin-calls');
  } else if (toolchain === 'unreachable') {
    variables.ORBIQUILL_MICROMAMBA_URL = 'http://127.0.0.1:9/micromamba';
    variables.ORBIQUILL_CLOUD_SDK_URL = 'http://127.0.0.1:9/cloud-sdk';
  }
  if (micromamba) {
    const standin = process.env.ORBIQUILL_STANDIN;
    if (!standin) throw new Error('ORBIQUILL_STANDIN must name the orbiquill-standin executable');
    const bin = join(dataRoot(home), 'mamba/bin');
    await mkdir(bin, { recursive: true });
    await symlink(standin, join(bin, 'micromamba'));
  }
  const settingsPath = join(home, '.config/com.ortwell.orbiquill/settings.json');
  if (settings) {
    await mkdir(dirname(settingsPath), { recursive: true });
    await writeFile(settingsPath, JSON.stringify(settings));
  }

  Object.assign(variables, (await prepare?.(home)) ?? {});
  const bridge = spawn(executable, args, { env: variables });
  const closed = once(bridge, 'close');
  onTestFinished(async () => {
    bridge.kill();
    await closed;
    await rm(home, { recursive: true });
  });

  let errorOutput = '';
  bridge.stderr.on('data', (chunk) => (errorOutput += chunk));
  const printed: Record<string, string>[] = [];
  const lines = createInterface(bridge.stdout).on('line', (line) => printed.push(JSON.parse(line)));
  await Promise.race([once(lines, 'line'), closed]);
  if (!printed[0]?.url) throw new Error(`The bridge did not start:\n${errorOutput}`);

  return {
    home,
    url: printed[0].url,
    /** What would have reached the desktop so far. */
    actions: () => printed.slice(1),
    settings: async () => JSON.parse(await readFile(settingsPath, 'utf8')),
    log: () => readFile(join(home, '.local/state/Orbiquill/logs/orbiquill_app.log'), 'utf8'),
    /** The stand-in gcloud's sign-in waits for this file; its text becomes the credentials. */
    approveSignIn: (credentials: object) =>
      approveSignIn(join(dataRoot(home), 'gcloud-config'), JSON.stringify(credentials)),
  };
}

// A computer for the bridge with one volume and the stand-in tools, as tests/support/volume_fixture.h and
// standins.h make it for the backend's own tests: the volume is mounted at the home, so that its sandbox is the data
// root, where the micromamba stand-in lies; a stand-in terminal is the only one on the search path.
import { copyFile, mkdir, readFile, rename, symlink, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';

const devicePath = 'devices/pci0000:00/0000:00:02.0/virtio1/block/vda';

function standinProgram(): string {
  const program = process.env.ORBIQUILL_STANDIN;
  if (!program) throw new Error('ORBIQUILL_STANDIN must name the orbiquill-standin executable');
  return program;
}

async function place(path: string): Promise<void> {
  await mkdir(dirname(path), { recursive: true });
  await copyFile(standinProgram(), path);
}

/**
 * Prepares the home; the result is the bridge's extra environment. Without `micromamba`, the data root is left empty
 * for the toolchain's own setup.
 */
export async function fixtureVolume(home: string, { micromamba = true } = {}): Promise<Record<string, string>> {
  const fixture = join(home, '.fixture');
  const sysfs = join(fixture, 'sys');
  await mkdir(join(sysfs, devicePath), { recursive: true });
  await mkdir(join(sysfs, 'dev/block'), { recursive: true });
  await symlink(join('../..', devicePath), join(sysfs, 'dev/block/254:0'));
  await writeFile(join(fixture, 'mountinfo'), `20 1 254:0 / ${home} rw,relatime shared:20 - ext4 /dev/vda rw\n`);
  if (micromamba) await place(join(home, '.local/share/Orbiquill/mamba/bin/micromamba'));
  await place(join(fixture, 'terminals/x-terminal-emulator'));
  return {
    ORBIQUILL_MOUNTINFO: join(fixture, 'mountinfo'),
    ORBIQUILL_SYSFS_ROOT: sysfs,
    ORBIQUILL_STANDIN_LOG: join(fixture, 'calls'),
    ORBIQUILL_STANDIN_HOLD: micromambaHold(home),
    PATH: `${join(fixture, 'terminals')}:${process.env.PATH ?? ''}`,
    // Nothing listens there: every pip install fails as one without its index would.
    ORBIQUILL_PYPI_INDEX_URL: 'http://127.0.0.1:9',
  };
}

/** While this file exists, a slow micromamba stand-in waits, so that a road sees the task it runs in progress. */
export const micromambaHold = (home: string) => join(home, '.fixture/micromamba-hold');

/**
 * Answers the stand-in gcloud's browser sign-in, which waits for this file in its configuration folder. The file
 * appears whole: the stand-in reads it as soon as it exists.
 */
export async function approveSignIn(gcloudConfig: string, answer: string): Promise<void> {
  const approval = join(gcloudConfig, 'standin-approval');
  await writeFile(`${approval}.tmp`, answer);
  await rename(`${approval}.tmp`, approval);
}

/** The stand-in tools' calls so far, one record each. */
export async function standinCalls(
  home: string,
): Promise<{ tool: string; args: string[]; env: Record<string, string>; file?: string }[]> {
  const text = await readFile(join(home, '.fixture/calls'), 'utf8').catch(() => '');
  return text
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line));
}

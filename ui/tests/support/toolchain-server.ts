// The toolchain's two downloads on loopback, laid out as tests/support/standins.h's ToolchainServer serves them: a
// micromamba archive (.tar.bz2, behind a redirect as the real address is) and the Google Cloud CLI (.tar.gz), each
// holding the stand-in program (ORBIQUILL_STANDIN) under the name that the application runs.
import { execFile } from 'node:child_process';
import { once } from 'node:events';
import { chmod, copyFile, mkdir, readFile, symlink, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { onTestFinished } from 'vitest';

const micromambaPath = '/api/micromamba/linux-64/latest';
const micromambaFile = '/files/micromamba.tar.bz2';
const cloudSdkPath = '/dl/google-cloud-cli-linux-x86_64.tar.gz';

async function program(path: string, from?: string): Promise<void> {
  await mkdir(dirname(path), { recursive: true });
  if (from) await copyFile(from, path);
  else await writeFile(path, '');
  await chmod(path, 0o755);
}

async function pack(folder: string, archive: string, compression: '-j' | '-z'): Promise<Buffer> {
  await promisify(execFile)('tar', [compression, '-cf', archive, '-C', folder, '.']);
  return readFile(archive);
}

/**
 * Serves the downloads from archives made in `folder`. With `held`, the Cloud CLI's answer waits for `release()`, so
 * that a test sees the setup half-way.
 */
export async function startToolchainServer(folder: string, { held = false } = {}) {
  const standin = process.env.ORBIQUILL_STANDIN;
  if (!standin) throw new Error('ORBIQUILL_STANDIN must name the orbiquill-standin executable');
  const micromamba = join(folder, 'micromamba');
  await mkdir(join(micromamba, 'info'), { recursive: true });
  await writeFile(join(micromamba, 'info/index.json'), '{}');
  await program(join(micromamba, 'bin/micromamba'), standin);
  const sdk = join(folder, 'cloud-sdk');
  await program(join(sdk, 'google-cloud-sdk/bin/gcloud'), standin);
  await mkdir(join(sdk, 'google-cloud-sdk/lib'), { recursive: true });
  await writeFile(join(sdk, 'google-cloud-sdk/lib/gcloud.py'), '');
  const bundled = join(sdk, 'google-cloud-sdk/platform/bundledpythonunix/bin');
  await program(join(bundled, 'python3'));
  await symlink('python3', join(bundled, 'python'));
  const archives: Record<string, Buffer> = {
    [micromambaFile]: await pack(micromamba, join(folder, 'micromamba.tar.bz2'), '-j'),
    [cloudSdkPath]: await pack(sdk, join(folder, 'cloud-sdk.tar.gz'), '-z'),
  };

  let release = () => {};
  const released = held ? new Promise<void>((resolve) => (release = resolve)) : Promise.resolve();
  const requests: string[] = [];
  const server = createServer(async (request, response) => {
    const path = request.url ?? '';
    requests.push(path);
    if (path === micromambaPath) {
      response.writeHead(307, { location: micromambaFile });
      return response.end();
    }
    const body = archives[path];
    if (!body) {
      response.statusCode = 404;
      return response.end();
    }
    if (path === cloudSdkPath) await released;
    response.writeHead(200, { 'content-length': body.length });
    response.end(body);
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  onTestFinished(async () => {
    release();
    server.closeAllConnections();
    server.close();
    await once(server, 'close');
  });

  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return {
    env: {
      ORBIQUILL_MICROMAMBA_URL: `${origin}${micromambaPath}`,
      ORBIQUILL_CLOUD_SDK_URL: `${origin}${cloudSdkPath}`,
    },
    /** The paths asked for so far. */
    requests: () => [...requests],
    release: () => release(),
  };
}

import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { copyFile, mkdir, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { onTestFinished } from 'vitest';
import { fixtureVolume } from './fixture-volume';

/** The loopback Google fake as a process (tests/programs/google_fake_server.cpp), ended with the calling test. */
export async function startGoogleFake() {
  const executable = process.env.ORBIQUILL_GOOGLE_FAKE;
  if (!executable) throw new Error('ORBIQUILL_GOOGLE_FAKE must name the orbiquill-google-fake executable');
  const fake = spawn(executable, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const closed = once(fake, 'close');
  let running = true;
  const stop = async () => {
    if (!running) return;
    running = false;
    fake.stdin.end();
    fake.kill();
    await closed;
  };
  onTestFinished(stop);

  const lines = createInterface(fake.stdout)[Symbol.asyncIterator]();
  const next = async () => JSON.parse((await lines.next()).value as string);
  const { env, adc } = (await next()) as { env: Record<string, string>; adc: string };

  let queue = Promise.resolve<unknown>(null);
  function send(command: object): Promise<any> {
    const answer = queue.then(() => {
      fake.stdin.write(`${JSON.stringify(command)}\n`);
      return next();
    });
    queue = answer.catch(() => null);
    return answer;
  }

  return {
    env,
    /** The credentials file that a sign-in leaves, under the data root. */
    signedInFiles: { '.local/share/Orbiquill/gcloud-config/application_default_credentials.json': adc },
    send,
    requests: async (): Promise<{ api: string; method: string; path: string; body: string }[]> =>
      (await send({ cmd: 'requests' })).requests,
    /** Takes the fake down: every later request fails to connect. */
    stop,
  };
}

/** The stand-in toolchain and a signed-in account of the fake, as a finished welcome leaves them in a home. */
export async function signedInHome(home: string, fake: Awaited<ReturnType<typeof startGoogleFake>>) {
  const dataRoot = join(home, '.local/share/Orbiquill');
  const extra = await fixtureVolume(home);
  for (const path of ['env/bin/python', 'google-cloud-sdk/bin/gcloud']) {
    await mkdir(dirname(join(dataRoot, path)), { recursive: true });
    await copyFile(process.env.ORBIQUILL_STANDIN!, join(dataRoot, path));
  }
  for (const [path, text] of Object.entries(fake.signedInFiles)) {
    await mkdir(dirname(join(home, path)), { recursive: true });
    await writeFile(join(home, path), text);
  }
  return { ...extra, ...fake.env };
}

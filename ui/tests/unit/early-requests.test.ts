// The dashboard's first questions, asked before the page is built, and handed out once.
import { flushPromises } from '@vue/test-utils';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, errorRecord, failWith, installFakeHost } from '../support/fake-host';

type Early = typeof import('@/app/early-requests');
let early: Early;

beforeEach(async () => {
  vi.resetModules();
  early = await import('@/app/early-requests');
});

const disk = (name: string, kind: string) => ({ name, kind, deviceId: name });
const cache = { hit: true, volumeMounted: true, result: { volumeName: '/mnt/data', isExe: true, installations: [] } };
const hostWith = (disks: object[]) =>
  installFakeHost({ scan_disks_cmd: () => ({ disks }), load_conda_env_cache_cmd: () => cache });
const commandsOf = (host: ReturnType<typeof installFakeHost>) => host.calls.map(({ command }) => command);

describe('the opening volume', () => {
  it.each([
    ['the internal one', [disk('/media/usb', 'removable'), disk('/mnt/data', 'internal')], '/mnt/data'],
    ['else the first', [disk('/media/usb', 'removable'), disk('/media/b', 'removable')], '/media/usb'],
    ['none without volumes', [], null],
  ])('is %s', (_, disks, volume) => {
    expect(early.openingVolume(disks as never)).toBe(volume);
  });
});

describe('early answers', () => {
  it('on a start with the dashboard: the volumes and the opening volume’s cache, each asked and handed out once', async () => {
    const host = hostWith([disk('/media/usb', 'removable'), disk('/mnt/data', 'internal')]);
    early.askDisksEarly();
    early.askEnvCacheEarly();
    await flushPromises();
    expect(host.argsOf('load_conda_env_cache_cmd')).toEqual([{ args: { volumeName: '/mnt/data' } }]);
    expect((await early.takeEarlyDisks())?.disks.map(({ name }) => name)).toEqual(['/media/usb', '/mnt/data']);
    expect(early.takeEarlyDisks()).toBeUndefined();
    expect(await early.takeEarlyEnvCache('/mnt/data')).toEqual(cache);
    expect(early.takeEarlyEnvCache('/mnt/data')).toBeUndefined();
    expect(commandsOf(host)).toEqual(['scan_disks_cmd', 'load_conda_env_cache_cmd']);
  });

  it('a first load of another volume ends the offer of the cache', async () => {
    hostWith([disk('/mnt/data', 'internal')]);
    early.askDisksEarly();
    early.askEnvCacheEarly();
    await flushPromises();
    expect(early.takeEarlyEnvCache('/media/usb')).toBeUndefined();
    expect(early.takeEarlyEnvCache('/mnt/data')).toBeUndefined();
  });

  it('a cache asked for only after the first load is never offered', async () => {
    const host = hostWith([disk('/mnt/data', 'internal')]);
    early.askDisksEarly();
    early.askEnvCacheEarly();
    expect(early.takeEarlyEnvCache('/mnt/data')).toBeUndefined();
    await flushPromises();
    expect([host.argsOf('load_conda_env_cache_cmd'), early.takeEarlyEnvCache('/mnt/data')]).toEqual([[], undefined]);
  });

  it('on a start with something else: nothing is handed out later, and no cache is asked for', async () => {
    const host = hostWith([disk('/mnt/data', 'internal')]);
    early.askDisksEarly();
    early.forgetEarlyRequests();
    await flushPromises();
    expect([early.takeEarlyDisks(), early.takeEarlyEnvCache('/mnt/data')]).toEqual([undefined, undefined]);
    expect(commandsOf(host)).toEqual(['scan_disks_cmd']);
  });

  it('a failed scan of the volumes reaches its taker, and asks for no cache', async () => {
    const failure = errorRecord('IO_EXCEPTION');
    const host = installFakeHost({ scan_disks_cmd: failWith(failure) });
    early.askDisksEarly();
    early.askEnvCacheEarly();
    await flushPromises();
    await expect(early.takeEarlyDisks()).rejects.toEqual(failure);
    expect(host.argsOf('load_conda_env_cache_cmd')).toEqual([]);
  });

  it.each([
    ['nothing was asked for', null],
    ['the cache answers', () => cache],
    ['the cache fails', failWith(errorRecord('DATABASE_ERROR'))],
  ])('settle once the early cached environments have come: %s', async (_, answer) => {
    const held = deferred<void>();
    installFakeHost({
      scan_disks_cmd: () => ({ disks: [disk('/mnt/data', 'internal')] }),
      load_conda_env_cache_cmd: async () => (await held.promise, answer ? answer() : null),
    });
    if (answer) {
      early.askDisksEarly();
      early.askEnvCacheEarly();
    }
    let settled = false;
    void early.earlyEnvCacheSettled().then(() => (settled = true));
    await flushPromises();
    expect(settled).toBe(!answer);
    held.resolve();
    await flushPromises();
    expect(settled).toBe(true);
  });
});

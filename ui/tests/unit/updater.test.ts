import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h } from 'vue';
import { useUpdateToast } from '@/dashboard/use-update-toast';
import UpdateToast from '@/dashboard/update-toast.vue';
import { installUpdate, isUpdateCheckDue, updateCheckIntervalMs } from '@/updater/updates';
import { updateRecheckIntervalMs, useUpdateSchedule } from '@/updater/use-update-schedule';
import { installFakeHost, type Handlers } from '../support/fake-host';

const hour = 3_600_000;
const now = Date.parse('2026-09-10T12:00:00.000Z');
const ago = (ms: number) => new Date(now - ms).toISOString();

describe('when a check is due', () => {
  it.each([
    ['daily', 24 * hour],
    ['weekly', 7 * 24 * hour],
    ['monthly', 30 * 24 * hour],
    ['hourly', 7 * 24 * hour],
    [undefined, 7 * 24 * hour],
  ])('%s means every %i ms', (frequency, interval) => expect(updateCheckIntervalMs(frequency)).toBe(interval));

  it.each([
    [null, 'weekly', true],
    ['', 'weekly', true],
    ['not a date', 'daily', true],
    [ago(23 * hour), 'daily', false],
    [ago(24 * hour), 'daily', true],
    [new Date(now + hour).toISOString(), 'daily', false],
  ])('last check %j with %s: %s', (last, frequency, due) => expect(isUpdateCheckDue(last, frequency, now)).toBe(due));
});

/** A dashboard-like component that runs the schedule; the probes it makes are counted. */
async function mountSchedule(settings: object, handlers: Handlers = {}) {
  let probes = 0;
  const host = installFakeHost({
    get_settings: () => settings,
    'plugin:updater|check': () => (probes++, null),
    ...handlers,
  });
  const shown: unknown[] = [];
  const wrapper = mount(
    defineComponent({
      setup() {
        useUpdateSchedule((info) => shown.push(info));
        return () => h('div');
      },
    }),
  );
  await flushPromises();
  return { host, wrapper, shown, probes: () => probes };
}

describe('the automatic schedule', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now, toFake: ['Date', 'setInterval', 'clearInterval', 'setTimeout', 'clearTimeout'] });
  });
  afterEach(() => vi.useRealTimers());

  it('checks at start without a stored time, and marks the check', async () => {
    const { host, probes } = await mountSchedule({ update_check_frequency: 'daily' });
    expect(probes()).toBe(1);
    expect(host.argsOf('patch_settings')).toEqual([{ patch: { lastUpdateCheckAt: new Date(now).toISOString() } }]);
  });

  it('checks once the hourly tick finds the interval passed', async () => {
    const { probes } = await mountSchedule({ update_check_frequency: 'daily', last_update_check_at: ago(23 * hour) });
    expect(probes()).toBe(0);
    await vi.advanceTimersByTimeAsync(updateRecheckIntervalMs);
    expect(probes()).toBe(1);
  });

  it('ignores an unknown stored frequency, and a time in the future waits', async () => {
    const weekly = await mountSchedule({ update_check_frequency: 'hourly', last_update_check_at: ago(2 * 24 * hour) });
    await vi.advanceTimersByTimeAsync(updateRecheckIntervalMs);
    expect(weekly.probes()).toBe(0);
    weekly.wrapper.unmount();

    const future = await mountSchedule({ last_update_check_at: new Date(now + 24 * hour).toISOString() });
    await vi.advanceTimersByTimeAsync(3 * updateRecheckIntervalMs);
    expect(future.probes()).toBe(0);
  });

  it('makes no check while automatic checks are off, and checks when they are turned on', async () => {
    const { host, probes } = await mountSchedule({ auto_check_update: false });
    await vi.advanceTimersByTimeAsync(updateRecheckIntervalMs);
    expect(probes()).toBe(0);
    await host.send('app-update-prefs-changed', { autoCheckUpdate: true, updateCheckFrequency: 'weekly' });
    expect(probes()).toBe(1);
  });

  it('does nothing on a tick while a probe still runs', async () => {
    let answer!: (offer: null) => void;
    let probes = 0;
    await mountSchedule(
      { update_check_frequency: 'daily', last_update_check_at: ago(23 * hour) },
      { 'plugin:updater|check': () => (probes++, new Promise((resolve) => (answer = resolve))) },
    );
    await vi.advanceTimersByTimeAsync(updateRecheckIntervalMs);
    await vi.advanceTimersByTimeAsync(updateRecheckIntervalMs);
    expect(probes).toBe(1);
    answer(null);
  });

  it('offers an update in the toast; one with an empty version counts as none', async () => {
    const offer = (version: string) => ({ rid: 7, version, body: 'Notes' });
    const found = await mountSchedule(
      {},
      { 'plugin:updater|check': () => offer('0.5.0'), 'plugin:resources|close': () => null },
    );
    expect(found.shown).toEqual([{ version: '0.5.0', body: 'Notes' }]);
    expect(found.host.argsOf('plugin:resources|close')).toEqual([{ rid: 7 }]);
    found.wrapper.unmount();

    const empty = await mountSchedule(
      {},
      { 'plugin:updater|check': () => offer(''), 'plugin:resources|close': () => null },
    );
    expect(empty.shown).toEqual([]);
  });
});

describe('installing from the toast', () => {
  /** A host that offers 0.5.0 and reports the download in the given chunks. */
  function offerDownload(chunks: number[], contentLength: number | null) {
    let host!: ReturnType<typeof installFakeHost>;
    let finish!: () => void;
    host = installFakeHost({
      'plugin:updater|check': () => ({ rid: 3, version: '0.5.0', body: '' }),
      'plugin:updater|download_and_install': async ({ rid }) => {
        const report = (event: string, data: object) => host.send('updater://progress', { rid, event, data });
        await report('Started', { contentLength });
        for (const chunk of chunks) await report('Progress', { chunkLength: chunk });
        await report('Finished', {});
        await new Promise<void>((resolve) => (finish = resolve));
      },
      'plugin:process|restart': () => null,
    });
    return { host, finish: () => finish() };
  }

  it('shows 30, 60, 90 and 99 % of 1,000 bytes in 300-byte chunks, then the installing text', async () => {
    const { host, finish } = offerDownload([300, 300, 300, 100], 1000);
    const seen: number[] = [];
    const installing = installUpdate((_, percent) => seen.push(percent));
    await vi.waitFor(() => expect(seen).toEqual([0, 30, 60, 90, 99, 100]));

    const toast = mount(
      defineComponent({
        setup() {
          const state = useUpdateToast(async (progress) => (progress('0.5.0', 100), true));
          state.showUpdateToast({ version: '0.5.0' });
          state.installingUpdate = true;
          state.updateDownloadPercent = 100;
          return () => h(UpdateToast, { toast: state, language: 'en-US' });
        },
      }),
    );
    expect(toast.text()).toContain('Installing, restarting soon…');
    finish();
    expect(await installing).toBe(true);
    expect(host.calls.at(-1)?.command).toBe('plugin:process|restart');
  });

  it('stays at 0 % without a length until the download has finished', async () => {
    const { finish } = offerDownload([300, 300], null);
    const seen: number[] = [];
    const installing = installUpdate((_, percent) => seen.push(percent));
    await vi.waitFor(() => expect(seen).toEqual([0, 100]));
    finish();
    await installing;
  });

  it.each([
    [
      'a failed download',
      { success: false, code: 'IO_EXCEPTION', message: 'IO 错误: gone' },
      'Failed to install the update. Please try again.',
    ],
    [
      'a copy the system manages',
      { success: false, code: 'CONFIG_ERROR', message: '配置错误: managed-copy: the install carries no marker' },
      'This copy is managed by your system. Install the update with your package manager.',
    ],
  ])('tells %s in the toast and lets the user try again', async (_, error, text) => {
    installFakeHost({
      'plugin:updater|check': () => ({ rid: 1, version: '0.5.0' }),
      'plugin:updater|download_and_install': () => {
        throw error;
      },
    });
    const wrapper = mount(
      defineComponent({
        setup() {
          const state = useUpdateToast(installUpdate);
          state.showUpdateToast({ version: '0.5.0' });
          return () => h(UpdateToast, { toast: state, language: 'en-US' });
        },
      }),
    );
    await wrapper.findAll('button')[1]!.trigger('click');
    await flushPromises();
    expect(wrapper.text()).toContain(text);
    expect(wrapper.findAll('button').every((button) => button.attributes('disabled') === undefined)).toBe(true);
  });
});

import { flushPromises, mount } from '@vue/test-utils';
import { describe, expect, it, vi } from 'vitest';
import {
  attachConsole,
  backendApi,
  callBackend,
  isDesktopHost,
  markWindowsDocument,
  subscribe,
  useShellEvent,
} from '@/bridge';
import { errorToast } from '@/errors/toast-store';
import { deferred, errorRecord, failWith, installFakeHost } from '../support/fake-host';

describe('callBackend', () => {
  it('unwraps an outcome and passes a plain result through', async () => {
    installFakeHost({ get_settings: () => ({ status: 'inner' }) });
    expect(await callBackend(backendApi.getSettings)).toEqual({ status: 'inner' });
    expect(await callBackend(async () => ['a.oqt'])).toEqual(['a.oqt']);
  });

  it.each([
    {
      error: errorRecord('TASK_NOT_FOUND', '任务不存在'),
      code: 'TASK_NOT_FOUND',
      message: '[TASK_NOT_FOUND] 任务不存在',
    },
    { error: 'Command stop_cli_task not found', code: 'INVOKE_ERROR', message: 'Command stop_cli_task not found' },
  ])('reports $message and then fails with the same value', async ({ error, code, message }) => {
    const host = installFakeHost({ stop_cli_task: failWith(error) });
    await expect(callBackend(() => backendApi.stopCliTask('t'), { toast: true })).rejects.toBe(error);
    expect(host.argsOf('report_frontend_error')).toMatchObject([{ payload: { source: 'invoke', message } }]);
    expect(errorToast.value).toMatchObject({ source: 'invoke', code });
  });

  it('shows no toast unless asked', async () => {
    installFakeHost();
    await expect(callBackend(backendApi.scanDisksCmd)).rejects.toBe('Command scan_disks_cmd not found');
    expect(errorToast.value).toBeNull();
  });

  it('passes on, unreported, that there is no host', async () => {
    await expect(callBackend(backendApi.getSettings, { toast: true })).rejects.toBeInstanceOf(Error);
    expect(errorToast.value).toBeNull();
  });
});

it('looks for the host at each call', () => {
  const root = document.documentElement;
  const state = () => (
    markWindowsDocument(),
    [isDesktopHost(), root.getAttribute('data-os'), root.getAttribute('data-backdrop')]
  );
  installFakeHost();
  expect(state()).toEqual([true, 'linux', null]);
  // A host that draws no blur behind dialogs gets the stronger mask; one that draws it, or says nothing, does not.
  installFakeHost({}, { drawsBackdropBlur: false });
  expect(state()).toEqual([true, 'linux', 'flat']);
  installFakeHost({}, { drawsBackdropBlur: true });
  expect(state()).toEqual([true, 'linux', null]);
  delete window.__ORBIQUILL_TRANSPORT__;
  expect(state()).toEqual([false, null, null]);
});

describe('events', () => {
  it('reach each subscriber once, until it unsubscribes', async () => {
    const host = installFakeHost();
    const [first, second] = [vi.fn(), vi.fn()];
    const unsubscribe = await subscribe('tick', first);
    await subscribe('tick', second);

    await host.send('tick', 1);
    unsubscribe();
    await host.send('tick', 2);

    expect(first.mock.calls).toEqual([[{ event: 'tick', payload: 1 }]]);
    expect(second).toHaveBeenCalledTimes(2);
    expect(host.subscriptions.size).toBe(1);
  });

  const listener = { setup: () => (useShellEvent('tick', () => {}, '[test] listen failed:'), () => null) };

  it('are released by a component that is gone before the host answers', async () => {
    const answer = deferred<number>();
    const host = installFakeHost({ 'plugin:event|listen': () => answer.promise });
    mount(listener).unmount();
    answer.resolve(7);
    await flushPromises();
    expect(host.argsOf('plugin:event|unlisten')).toEqual([{ event: 'tick', eventId: 7 }]);
  });

  it('that cannot be subscribed to are only logged', async () => {
    installFakeHost({ 'plugin:event|listen': failWith('refused') });
    mount(listener);
    await flushPromises();
    expect(console.warn).toHaveBeenCalledWith('[test] listen failed:', 'refused');
  });

  it("carry the backend's log to the console", async () => {
    const host = installFakeHost();
    await attachConsole();
    await host.send('log://log', { level: 'warn', message: 'low disk' });
    expect(console.warn).toHaveBeenCalledWith('low disk');
  });
});

import { flushPromises } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import TopBar from '@/dashboard/top-bar/top-bar.vue';
import { mountSettled, press, textsOf } from '../support/components';
import { deferred, errorRecord, failWith, installFakeHost } from '../support/fake-host';

const internal = (name: string) => ({ name, kind: 'internal', deviceId: name });
const external = (name: string) => ({ name, kind: 'external', deviceId: name });
const rescan = 'Rescan disks and GPUs';

describe('volumes', () => {
  it.each([
    ['the first internal one', [external('/media/usb'), internal('/')], null, [['/']]],
    ['the first one when none is internal', [external('/media/a'), external('/media/b')], null, [['/media/a']]],
    ['the one that is active already', [internal('/'), external('/media/usb')], '/media/usb', undefined],
    ['another when the active one is gone', [internal('/')], '/media/usb', [['/']]],
    ['the active one when the scan finds none', [], '/', undefined],
  ])('a scan leaves active %s', async (_, disks, activeVolumeName, updates) => {
    installFakeHost({ scan_disks_cmd: () => ({ disks }) });
    const bar = await mountSettled(TopBar, { activeVolumeName });
    expect(bar.emitted('update:activeVolumeName')).toEqual(updates);
  });

  it('a failed scan empties the list and keeps the active volume', async () => {
    const host = installFakeHost({ scan_disks_cmd: () => ({ disks: [internal('/')] }) });
    const bar = await mountSettled(TopBar, { activeVolumeName: '/' });
    expect(textsOf(bar, '.hardware-bar .disk-list-name')).toEqual(['/']);

    host.handlers.scan_disks_cmd = failWith(errorRecord('IO_EXCEPTION'));
    await press(bar, rescan);
    expect(textsOf(bar, '.hardware-bar .disk-list-name')).toEqual([]);
    expect(bar.emitted('update:activeVolumeName')).toBeUndefined();
  });

  it('are scanned when their view comes up with a list missing, and never twice at once', async () => {
    const scan = deferred<object>();
    const host = installFakeHost({ scan_disks_cmd: () => scan.promise, scan_gpus_cmd: () => ({ gpus: [{}] }) });
    const bar = await mountSettled(TopBar, { activeNav: 'feedback' });
    expect(host.argsOf('scan_disks_cmd')).toHaveLength(0);

    async function comeBack() {
      for (const activeNav of ['feedback', 'env-list']) await bar.setProps({ activeNav });
      await flushPromises();
    }
    await comeBack();
    expect(bar.text()).toContain('Scanning disks…');
    await press(bar, rescan);
    await comeBack();
    scan.resolve({ disks: [internal('/')] });
    await flushPromises();
    await comeBack();
    expect(host.argsOf('scan_disks_cmd')).toHaveLength(1);
  });
});

it('annotates each GPU', async () => {
  const gpus = [
    { name: 'RTX', vendor: 'nvidia', discrete: true, driverReady: true, driverVersion: '551.23', cudaCapable: true },
    { name: 'GTX', vendor: 'nvidia', discrete: true, driverReady: false, driverVersion: null },
    { name: 'Radeon', vendor: 'amd', discrete: true },
    { name: 'Iris', vendor: 'intel', discrete: false },
  ];
  installFakeHost({ scan_gpus_cmd: () => ({ gpus }) });
  const bar = await mountSettled(TopBar);
  expect(textsOf(bar, '.gpu-list-meta')).toEqual(['Driver 551.23', 'NVIDIA driver not installed', 'dGPU', 'iGPU']);
  expect(textsOf(bar, '.gpu-list-name--cuda .gpu-list-name-text')).toEqual(['RTX']);
  expect(textsOf(bar, '.gpu-list-name--discrete .gpu-list-name-text')).toEqual(['GTX', 'Radeon']);
});

describe.each([
  {
    clicks: ['Dark'],
    sameAgain: ['Dark'],
    patch: { theme: 'dark' },
    broadcast: {
      event: 'app-theme-changed',
      payload: { preference: 'dark', systemTheme: 'light', resolvedTheme: 'dark' },
    },
    attribute: ['data-theme', 'dark'],
  },
  {
    clicks: ['Language', 'Français'],
    sameAgain: ['Langue', 'Français'],
    patch: { language: 'fr-FR' },
    broadcast: { event: 'app-language-changed', payload: 'fr-FR' },
    attribute: ['lang', 'fr-FR'],
  },
])('choosing $patch', ({ clicks, sameAgain, patch, broadcast, attribute: [attribute, value] }) => {
  it('saves once, and broadcasts after the save', async () => {
    const save = deferred<object>();
    const host = installFakeHost({ patch_settings: () => save.promise });
    const bar = await mountSettled(TopBar);
    for (const name of [...clicks, ...sameAgain]) await press(bar, name);
    expect(host.argsOf('plugin:event|emit')).toEqual([]);

    save.resolve({});
    await flushPromises();
    expect(host.argsOf('patch_settings')).toEqual([{ patch }]);
    expect(host.argsOf('plugin:event|emit')).toEqual([broadcast]);
  });

  it('stays within this window when the save fails', async () => {
    const host = installFakeHost({ patch_settings: failWith(errorRecord('IO_EXCEPTION')) });
    const bar = await mountSettled(TopBar);
    for (const name of clicks) await press(bar, name);
    expect(document.documentElement.getAttribute(attribute!)).toBe(value);
    expect(host.argsOf('plugin:event|emit')).toEqual([]);
  });
});

it.each([
  [{}, 'No Google account signed in', undefined],
  [{ geeAccount: 'a@lab.org' }, 'a@lab.org (No organization)', [['a@lab.org']]],
  [{ geeAccount: 'a@lab.org', geeOrganization: 'Lab' }, 'a@lab.org (Lab)', [['a@lab.org']]],
  [{ geeAccount: 'a@lab.org', geeAccountDetecting: true }, 'Checking…', undefined],
])('the account chip of %j reads %j', async (props, text, selections) => {
  const bar = await mountSettled(TopBar, { activeNav: 'project-list', ...props });
  expect(bar.get('.account-chip').text()).toBe(text);
  await bar.get('.account-chip button').trigger('click');
  expect(bar.emitted('select-gee-account')).toEqual(selections);
});

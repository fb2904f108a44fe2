import { flushPromises } from '@vue/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { askDisksEarly, askEnvCacheEarly, forgetEarlyRequests } from '@/app/early-requests';
import Dashboard from '@/dashboard/dashboard.vue';
import { hosted, type Hosted } from '@/hosted';
import { settingsWindowSize } from '@/settings/settings-window';
import { child, emitFrom, mountSettled, press, standIn } from '../support/components';
import { deferred, failWith, installFakeHost, type Handlers } from '../support/fake-host';

type Part = Exclude<keyof Hosted, 'installUpdate'>;

const disks = ['/', '/mnt/data'].map((name) => ({ name, kind: 'internal', deviceId: name }));
const privateEnv = { name: 'sat1', isPrivate: true, packages: [{ name: 'gdal' }] };

/** A dashboard hosting stand-ins; `handlers` null leaves it in the browser preview. */
async function mountDashboard(handlers: Handlers | null = {}) {
  const host = installFakeHost({ scan_disks_cmd: () => ({ disks }), ...handlers });
  if (!handlers) delete window.__ORBIQUILL_TRANSPORT__;
  const views = {
    templates: [{ id: 'geospatial' }],
    rescan: vi.fn(),
    reloadTemplates: vi.fn(async () => {}),
    selectTemplateById: vi.fn(),
    detectAccount: vi.fn(),
    loadProjects: vi.fn(),
  };
  Object.assign(hosted, {
    environments: standIn(['volumeName', 'creatingJob', 'installingJob'], views),
    templates: standIn([], views),
    projects: standIn(['creatingJob'], views),
    rightPane: standIn(['expanded', 'selectedEnv']),
    addConda: standIn(['volumeName', 'hasExe', 'templates']),
    templateDialog: standIn(['mode', 'template']),
    addPackages: standIn(['volumeName', 'envName', 'existingPackages']),
    addProject: standIn(['accountEmail']),
    settings: standIn(['version']),
  });
  const dashboard = await mountSettled(Dashboard, { language: 'en-US', version: '1.0' });
  await framesPassed(2);
  return {
    host,
    views,
    dashboard,
    part: (name: Part) => child(dashboard, hosted[name]),
    tell: (name: Part, event: string, payload?: unknown) => emitFrom(dashboard, hosted[name], event, payload),
  };
}

/** Lets `count` animation frames pass. */
async function framesPassed(count: number) {
  for (let frame = 0; frame < count; ++frame) await new Promise(requestAnimationFrame);
  await flushPromises();
}

describe('views', () => {
  it('build the views that are not shown once the first frame is on the screen, or at once when opened', async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (frame: FrameRequestCallback) => frames.push(frame));
    installFakeHost({ scan_disks_cmd: () => ({ disks }) });
    Object.assign(hosted, { environments: standIn(), templates: standIn(), projects: standIn(), feedback: standIn() });
    const built = (dashboard: Awaited<ReturnType<typeof mountSettled>>) =>
      (['environments', 'templates', 'projects', 'feedback'] as const).map((name) =>
        child(dashboard, hosted[name]).exists(),
      );
    const early = await mountSettled(Dashboard, { language: 'en-US', version: '1.0' });
    expect(built(early)).toEqual([true, false, false, false]);
    await press(early, 'Projects');
    expect(built(early)).toEqual([true, false, true, false]);
    for (const shown of [false, true]) {
      for (const frame of frames.splice(0)) frame(0);
      await flushPromises();
      expect(built(early)).toEqual([true, shown, true, shown]);
    }
  });

  it('build the views that are not shown only once the cached environments asked for early have come', async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (frame: FrameRequestCallback) => frames.push(frame));
    const cache = deferred<unknown>();
    installFakeHost({ scan_disks_cmd: () => ({ disks }), load_conda_env_cache_cmd: () => cache.promise });
    askDisksEarly();
    askEnvCacheEarly();
    Object.assign(hosted, { environments: standIn(), templates: standIn(), projects: standIn(), feedback: standIn() });
    const dashboard = await mountSettled(Dashboard, { language: 'en-US', version: '1.0' });
    const built = () =>
      (['environments', 'templates', 'projects', 'feedback'] as const).map((name) =>
        child(dashboard, hosted[name]).exists(),
      );
    const framePasses = async () => {
      for (const frame of frames.splice(0)) frame(0);
      await flushPromises();
    };
    for (let frame = 0; frame < 3; ++frame) await framePasses();
    expect(built()).toEqual([true, false, false, false]);
    cache.resolve({ hit: false, volumeMounted: true, result: null });
    await flushPromises();
    await framePasses();
    expect(built()).toEqual([true, false, false, false]);
    await framePasses();
    expect(built()).toEqual([true, true, true, true]);
    forgetEarlyRequests();
  });

  it('rescan the active volume when it is chosen again, and only then', async () => {
    const { dashboard, views, part } = await mountDashboard();
    await press(dashboard, '/');
    expect(views.rescan).toHaveBeenCalledOnce();
    await press(dashboard, '/mnt/data');
    expect(views.rescan).toHaveBeenCalledOnce();
    expect(part('environments').props('volumeName')).toBe('/mnt/data');
  });

  it('open the right pane by a selection; leaving clears the selection but not the pane', async () => {
    const { dashboard, part, tell } = await mountDashboard();
    const paneWidth = () => (dashboard.element as HTMLElement).style.getPropertyValue('--right-pane-width');
    await tell('environments', 'select-env', privateEnv);
    expect(part('rightPane').props()).toMatchObject({ expanded: true, selectedEnv: privateEnv });

    await press(dashboard, 'Feedback');
    expect([paneWidth(), dashboard.get('.right-pane-toggle').isVisible()]).toEqual(['0px', false]);
    await press(dashboard, 'Environments');
    expect([paneWidth(), part('rightPane').props('selectedEnv')]).toEqual(['450px', null]);
  });

  it('are switched by other windows', async () => {
    const { dashboard, host, part } = await mountDashboard();
    for (const payload of [{ nav: 'task-list' }, { nav: '' }, null]) await host.send('dashboard-open-nav', payload);
    expect(dashboard.get('.top-bar-title').text()).toBe('Projects');
    expect([part('projects').isVisible(), part('environments').isVisible()]).toEqual([true, false]);
  });

  it('share the Google account with the top bar and the project dialog', async () => {
    const { dashboard, views, part, tell } = await mountDashboard();
    const organization = { displayName: ' ', organizationId: '42' };
    await tell('projects', 'account-detected', { email: 'a@lab.org', organization });
    await press(dashboard, 'a@lab.org (42)');
    expect(views.loadProjects).toHaveBeenCalledOnce();

    await tell('projects', 'open-add-project');
    expect(part('addProject').props('accountEmail')).toBe('a@lab.org');
    await tell('addProject', 'create-started', { taskId: 'p' });
    expect(part('projects').props('creatingJob')).toEqual({ taskId: 'p' });
    expect(dashboard.find('.account-chip .disk-list-name--active').exists()).toBe(true);

    await press(dashboard, 'Recheck GEE account');
    expect(views.detectAccount).toHaveBeenCalledWith({ force: true });
    expect(dashboard.find('.account-chip .disk-list-name--active').exists()).toBe(false);
  });
});

describe('dialogs', () => {
  it('create one environment at a time, even when templates fail to load', async () => {
    const { views, part, tell } = await mountDashboard();
    views.reloadTemplates.mockRejectedValue('offline');
    await tell('environments', 'open-add-conda', { isExe: true });
    expect(part('addConda').props()).toMatchObject({ volumeName: '/', hasExe: true, templates: views.templates });

    await tell('addConda', 'create-started', { taskId: 'create' });
    await tell('environments', 'open-add-conda', { isExe: true });
    expect(part('addConda').exists()).toBe(false);
    expect(part('environments').props('creatingJob')).toEqual({ taskId: 'create' });

    await tell('environments', 'clear-creating');
    await tell('environments', 'open-add-conda', { isExe: false });
    expect(part('addConda').props('hasExe')).toBe(false);
  });

  it.each([
    [{ taskId: ' edit ' }, { taskId: 'edit' }],
    [{ taskId: ' ' }, null],
  ])('edit the packages of private environments only, starting %j', async (started, job) => {
    const { part, tell } = await mountDashboard();
    for (const isPrivate of [false, true]) {
      await tell('environments', 'select-env', { ...privateEnv, isPrivate });
      await tell('rightPane', 'open-add-packages');
      expect(part('addPackages').exists()).toBe(isPrivate);
    }
    expect(part('addPackages').props()).toMatchObject({ envName: 'sat1', existingPackages: privateEnv.packages });

    await tell('addPackages', 'install-started', started);
    expect([part('addPackages').exists(), part('environments').props('installingJob')]).toEqual([false, job]);
  });

  it('select a saved template once the list is reloaded', async () => {
    const { views, part, tell } = await mountDashboard();
    const reload = deferred<void>();
    views.reloadTemplates.mockReturnValue(reload.promise);
    await tell('templates', 'open-add-template');
    await tell('templates', 'open-edit-template', { id: 7 });
    expect(part('templateDialog').props()).toMatchObject({ mode: 'edit', template: { id: 7 } });

    await tell('templateDialog', 'confirm', { id: 7 });
    expect(part('templateDialog').exists()).toBe(false);
    expect(views.selectTemplateById).not.toHaveBeenCalled();
    reload.resolve();
    await flushPromises();
    expect(views.selectTemplateById).toHaveBeenCalledWith('7');
  });

  it('close one per click on the mask', async () => {
    const { dashboard, part, tell } = await mountDashboard();
    await tell('environments', 'select-env', privateEnv);
    await tell('rightPane', 'open-add-packages');
    await tell('templates', 'open-edit-template', { id: 7 });

    await dashboard.get('.dashboard-mask').trigger('click');
    expect([part('templateDialog').exists(), part('addPackages').exists()]).toEqual([false, true]);
    await dashboard.get('.dashboard-mask').trigger('click');
    expect(dashboard.find('.dashboard-mask').exists()).toBe(false);
  });
});

describe('settings', () => {
  const create = 'plugin:webview|create_webview_window';
  const marked = '.nav-item--settings.active';

  it('open in one frameless window, marked until it is destroyed', async () => {
    const { dashboard, host } = await mountDashboard({ [create]: () => null, 'plugin:window|show': () => null });
    for (const round of [1, 2]) {
      await Promise.all([press(dashboard, 'Settings'), press(dashboard, 'Settings')]);
      expect(host.argsOf(create)).toHaveLength(round);
      await host.send('window://destroyed', { label: 'other' });
      expect(dashboard.find(marked).exists()).toBe(true);
      await host.send('window://destroyed', { label: 'settings' });
      expect(dashboard.find(marked).exists()).toBe(false);
    }
    expect(host.argsOf(create)[0]).toMatchObject({ options: { label: 'settings', url: '/', decorations: false } });
  });

  it('bring an existing window forward', async () => {
    const { dashboard, host } = await mountDashboard({
      'plugin:window|get_all_windows': () => ['main', 'settings'],
      'plugin:window|show': () => null,
    });
    expect(dashboard.find(marked).exists()).toBe(true);
    await press(dashboard, 'Settings');
    expect([host.argsOf(create), host.argsOf('plugin:window|set_focus')]).toEqual([[], [{ label: 'settings' }]]);
  });

  it('stay unmarked when the window cannot be made', async () => {
    const { dashboard } = await mountDashboard({ [create]: failWith('no display') });
    await press(dashboard, 'Settings');
    expect(dashboard.find(marked).exists()).toBe(false);
    expect(console.error).toHaveBeenCalledWith('[dashboard] open settings window failed:', 'no display');
  });

  it('open within the page in the browser preview', async () => {
    const { dashboard, part, tell } = await mountDashboard(null);
    await press(dashboard, 'Settings');
    expect(part('settings').props('version')).toBe('1.0');
    await tell('settings', 'close');
    expect([part('settings').exists(), dashboard.find(marked).exists()]).toEqual([false, false]);
  });

  it.each([
    [null, 600, 700],
    [{ size: { width: 2560, height: 1440 }, scaleFactor: 2 }, 600, 624],
    [{ size: { width: 500, height: 600 }, scaleFactor: 1 }, 480, 520],
  ])('size their window for the monitor %j', async (monitor, width, height) => {
    installFakeHost({ 'plugin:window|current_monitor': () => null, 'plugin:window|primary_monitor': () => monitor });
    expect(await settingsWindowSize()).toEqual({ width, height, minWidth: 480, minHeight: 520 });
  });
});

it('the update toast holds still during an installation, and can be put off after a failed one', async () => {
  const download = deferred<void>();
  hosted.installUpdate = async (onProgress) => {
    onProgress('0.5.0', 30);
    await download.promise;
    throw new Error('bad signature');
  };
  const { dashboard, host } = await mountDashboard();
  await host.send('app-update-available', { version: '0.5.0' });
  await press(dashboard, 'Install');
  await host.send('app-update-available', { version: '0.6.0' });
  await press(dashboard, 'Later');
  expect(dashboard.get('.update-toast__message').text()).toBe('Orbiquill Studio 0.5.0 is available. Install now?');
  expect(dashboard.get('.update-toast__status').text()).toBe('Downloading 0.5.0… 30%');

  download.resolve();
  await flushPromises();
  expect(dashboard.get('.update-toast__status').text()).toBe('Failed to install the update. Please try again.');
  await press(dashboard, 'Later');
  expect(dashboard.find('.update-toast').exists()).toBe(false);
});

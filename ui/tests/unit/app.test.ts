import { flushPromises } from '@vue/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { defineAsyncComponent, type Component } from 'vue';
import App from '@/App.vue';
import { extractOqtPaths } from '@/app/oqt-paths';
import { hosted } from '@/hosted';
import { child, emitFrom, mountSettled, press, standIn } from '../support/components';
import { deferred, errorRecord, failWith, installFakeHost, type Handlers } from '../support/fake-host';

const root = document.documentElement;
const ready = '.app-panel--dashboard-ready';
const welcomePanel = '.app-panel--welcome';

async function start(context: object = {}, handlers: Handlers = {}, windowLabel = 'main') {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  const defaults = { version: '1.0', theme: 'dark', resolvedTheme: 'dark', language: 'fr-FR', welcomeCompleted: true };
  const host = installFakeHost(
    { get_startup_context: () => ({ ...defaults, ...context }), take_pending_open_oqt_paths: () => [], ...handlers },
    { windowLabel },
  );
  return { host, app: await mountSettled(App) };
}

describe('start-up', () => {
  it("shows the dashboard in the context's theme and language", async () => {
    hosted.welcome = standIn();
    const { app } = await start();
    expect([root.dataset.theme, root.lang]).toEqual(['dark', 'fr-FR']);
    expect([app.find(ready).exists(), app.find(welcomePanel).exists()]).toEqual([true, false]);
  });

  it.each([
    ['the stored language', () => ({ language: 'es-ES' }), 'es-ES'],
    ['Chinese when the settings fail too', failWith(errorRecord('IO_EXCEPTION')), 'zh-CN'],
  ])('without a context shows a light dashboard in %s', async (_, get_settings, language) => {
    hosted.welcome = standIn();
    const { app } = await start({}, { get_startup_context: failWith(errorRecord('X', '坏了')), get_settings });
    expect([app.find(ready).exists(), root.dataset.theme, root.lang]).toEqual([true, undefined, language]);
    expect(console.error).toHaveBeenCalledWith('主题初始化失败: 坏了');
  });

  it('leads a first start through the welcome flow, in English, with the dashboard built behind its first frame, and lists what the flow brought over', async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (frame: FrameRequestCallback) => frames.push(frame));
    const rescan = vi.fn();
    const reloadTemplates = vi.fn(async () => undefined);
    Object.assign(hosted, {
      welcome: standIn(),
      environments: standIn([], { rescan }),
      templates: standIn([], { reloadTemplates }),
    });
    const { app, host } = await start({ welcomeCompleted: false });
    const dashboardTitle = () => app.find('.app-panel--dashboard[aria-hidden=true] .top-bar-title');
    for (const shownBefore of [false, false, true]) {
      expect(dashboardTitle().exists()).toBe(shownBefore);
      for (const frame of frames.splice(0)) frame(0);
      await flushPromises();
    }
    expect(dashboardTitle().text()).toBe('Environments');
    // Its hidden views two frames later.
    for (let frame = 0; frame < 2; ++frame) for (const callback of frames.splice(0)) callback(0);
    await flushPromises();

    await emitFrom(app, hosted.welcome, 'completed');
    expect([rescan.mock.calls.length, reloadTemplates.mock.calls.length]).toEqual([1, 1]);
    await emitFrom(app, hosted.welcome, 'completed');
    expect(host.argsOf('patch_settings')).toEqual([{ patch: { welcomeCompleted: true, language: 'en-US' } }]);
    expect(app.find('.app-panel--dashboard-entering').exists()).toBe(true);
    await vi.advanceTimersByTimeAsync(3000);
    expect(app.find(welcomePanel).exists()).toBe(false);
  });

  it("builds the dashboard behind the welcome flow two frames after the flow shows, however late the flow's code comes", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (frame: FrameRequestCallback) => frames.push(frame));
    const code = deferred<Component>();
    hosted.welcome = defineAsyncComponent(() => code.promise);
    const { app } = await start({ welcomeCompleted: false });
    const runFrames = async () => {
      for (const frame of frames.splice(0)) frame(0);
      await flushPromises();
    };
    const dashboardBuilt = () => app.find('.app-panel--dashboard .top-bar-title').exists();
    for (let frame = 0; frame < 3; ++frame) await runFrames();
    expect(dashboardBuilt()).toBe(false);

    code.resolve(standIn());
    await flushPromises();
    for (const builtAfter of [false, true]) {
      await runFrames();
      expect(dashboardBuilt()).toBe(builtAfter);
    }
  });

  it('without a welcome flow opens the dashboard and leaves the welcome for later', async () => {
    const { app, host } = await start({ welcomeCompleted: false });
    expect([app.find(ready).exists(), root.lang, host.argsOf('patch_settings')]).toEqual([true, 'fr-FR', []]);
  });

  it('shows only the settings in the settings window', async () => {
    hosted.welcome = standIn();
    hosted.settings = standIn(['version', 'themePreference']);
    const { app, host } = await start({ welcomeCompleted: false }, {}, 'settings');
    expect(child(app, hosted.settings).props()).toEqual({ version: '1.0', language: 'fr-FR', themePreference: 'dark' });
    expect(app.find('.dashboard').exists()).toBe(false);
    expect(host.argsOf('take_pending_open_oqt_paths')).toEqual([]);
  });
});

it('follows the theme and language of other windows until it is unmounted', async () => {
  const { app, host } = await start();
  await host.send('app-theme-changed', { preference: 'light', resolvedTheme: 'light' });
  await host.send('app-language-changed', 'zh-HK');
  await host.send('app-language-changed', '');
  expect([root.dataset.theme, root.lang, app.get('.theme-tab--active').text()]).toEqual([undefined, 'zh-HK', '淺色']);
  expect(host.argsOf('patch_settings')).toEqual([]);

  app.unmount();
  await flushPromises();
  expect([...host.subscriptions.values()]).toEqual([]);
});

it('draws controls that act on its window and follow its state', async () => {
  let maximized = false;
  const { app, host } = await start(
    {},
    { 'plugin:window|is_maximized': () => maximized, 'plugin:window|toggle_maximize': () => (maximized = !maximized) },
  );
  await press(app, 'Maximize');
  expect(app.find('[aria-label=Restore]').exists()).toBe(true);
  maximized = false;
  await host.send('window://resized', { label: 'main' });
  expect(app.find('[aria-label=Restore]').exists()).toBe(false);

  for (const name of ['Minimize', 'Close']) {
    await press(app, name);
    expect(host.calls.at(-1)).toEqual({ command: `plugin:window|${name.toLowerCase()}`, args: { label: 'main' } });
  }
});

describe('opened files', () => {
  it.each([
    [
      [' "/a/b.OQT" ', '/a/c.txt', 3, '', "'/a/b.OQT'", '/d.oqt'],
      ['/a/b.OQT', '/d.oqt'],
    ],
    [{ paths: ['file:///C:/my%20lab/a.oqt', 'file:///home/u/%E6%A8%A1.oqt'] }, ['C:/my lab/a.oqt', '/home/u/模.oqt']],
    [{ argv: ['orbiquill', 'file:///100%.oqt'] }, ['file:///100%.oqt']],
    ['/a.oqt', []],
  ])('are found in %j', (payload, paths) => {
    expect(extractOqtPaths(payload)).toEqual(paths);
  });

  it('are imported in the Templates view, every one, the same one not twice within two seconds', async () => {
    const importFromFilePath = vi.fn();
    hosted.templates = standIn([], { importFromFilePath });
    const { app, host } = await start({}, { take_pending_open_oqt_paths: () => ['/a.oqt', '/b.oqt'] });
    expect(child(app, hosted.templates).isVisible()).toBe(true);

    for (const [wait, again] of [
      [1000, 0],
      [2000, 1],
    ] as const) {
      vi.advanceTimersByTime(wait);
      await host.send('orbiquill-open-oqt', { paths: ['/a.oqt'] });
      expect(importFromFilePath.mock.calls).toEqual([['/a.oqt'], ['/b.oqt'], ...Array(again).fill(['/a.oqt'])]);
    }
  });

  it('wait for the Templates view when its code comes after them', async () => {
    const importFromFilePath = vi.fn();
    const code = deferred<Component>();
    hosted.templates = defineAsyncComponent(() => code.promise);
    await start({}, { take_pending_open_oqt_paths: () => ['/a.oqt'] });
    expect(importFromFilePath).not.toHaveBeenCalled();

    code.resolve(standIn([], { importFromFilePath }));
    await flushPromises();
    expect(importFromFilePath.mock.calls).toEqual([['/a.oqt']]);
  });

  it('are imported one after another, each to its own end, a failed one not stopping the rest', async () => {
    const first = deferred<void>();
    let failSecond!: (error: Error) => void;
    const second = new Promise<void>((_, reject) => (failSecond = reject));
    const importFromFilePath = vi.fn((path: string) =>
      path === '/a.oqt' ? first.promise : path === '/b.oqt' ? second : Promise.resolve(),
    );
    hosted.templates = standIn([], { importFromFilePath });
    const { host } = await start();

    await host.send('orbiquill-open-oqt', { paths: ['/a.oqt', '/b.oqt', '/c.oqt'] });
    expect(importFromFilePath.mock.calls).toEqual([['/a.oqt']]);
    first.resolve();
    await flushPromises();
    expect(importFromFilePath.mock.calls).toEqual([['/a.oqt'], ['/b.oqt']]);
    failSecond(new Error('unreadable'));
    await flushPromises();
    expect(importFromFilePath.mock.calls).toEqual([['/a.oqt'], ['/b.oqt'], ['/c.oqt']]);
    expect(console.error).toHaveBeenCalledWith('[App] import of an opened file failed:', new Error('unreadable'));
  });

  it('are taken off the pending list once announced, so that they can be opened again', async () => {
    const importFromFilePath = vi.fn();
    hosted.templates = standIn([], { importFromFilePath });
    const pending: string[] = [];
    const { host } = await start({}, { take_pending_open_oqt_paths: () => pending.splice(0) });

    pending.push('/a.oqt');
    await host.send('orbiquill-open-oqt', { paths: [...pending] });
    expect(pending).toEqual([]);
    expect(importFromFilePath.mock.calls).toEqual([['/a.oqt']]);
  });

  it('leave the account to the Projects view when the welcome flow ends: one detection, not a second', async () => {
    const detectAccount = vi.fn();
    const [rescan, reloadTemplates] = [vi.fn(), vi.fn()];
    Object.assign(hosted, {
      welcome: standIn(),
      projects: standIn([], { detectAccount }),
      environments: standIn([], { rescan }),
      templates: standIn([], { reloadTemplates }),
    });
    const { app } = await start({ welcomeCompleted: false });
    // The dashboard is built behind the flow, two frames after it shows, and its hidden views two frames later.
    for (let frame = 0; frame < 4; ++frame) await new Promise(requestAnimationFrame);
    await flushPromises();
    await emitFrom(app, hosted.welcome, 'completed');
    expect([rescan.mock.calls.length, reloadTemplates.mock.calls.length, detectAccount.mock.calls]).toEqual([1, 1, []]);
  });

  it('only bring up a hint during the welcome flow', async () => {
    const importFromFilePath = vi.fn();
    Object.assign(hosted, {
      welcome: standIn(),
      templates: standIn([], { importFromFilePath, reloadTemplates: vi.fn() }),
    });
    const { app } = await start({ welcomeCompleted: false }, { take_pending_open_oqt_paths: () => ['/a.oqt'] });
    expect(app.get('.app-panel--welcome-file-import').text()).toContain('Orbiquill Studio is initializing.');
    expect(app.get(welcomePanel).isVisible()).toBe(false);

    await vi.advanceTimersByTimeAsync(3000);
    expect(app.get(welcomePanel).isVisible()).toBe(true);
    await emitFrom(app, hosted.welcome, 'completed');
    expect(importFromFilePath).not.toHaveBeenCalled();
  });
});

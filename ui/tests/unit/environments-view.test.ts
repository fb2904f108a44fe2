// The Environments view against a fake host: loads, tasks and actions.
import { flushPromises } from '@vue/test-utils';
import { describe, expect, it, vi } from 'vitest';
import CondaEnv from '@/environments/conda-env.vue';
import { mountSettled, press, textsOf } from '../support/components';
import { deferred, errorRecord, failWith, installFakeHost } from '../support/fake-host';

const volume = '/media/geo';
const pythonOf = (name: string) => `${volume}/Orbiquill/envs/${name}/bin/python`;
const env = (name: string, extra: object = {}) => ({
  name,
  pythonPath: pythonOf(name),
  pythonVersion: '3.11.9',
  packageCount: 1,
  locationKind: '沙箱',
  isBase: false,
  diskUsageBytes: 1024 ** 3,
  createdAt: '2026-12-01T10:00:00Z',
  lastUsedAt: '',
  packages: [{ name: 'numpy', version: '1.26.4' }],
  historyTransactions: [],
  ...extra,
});
const scan = (...environments: object[]) => ({ volumeName: volume, isExe: true, installations: [{ environments }] });
const cached = (...environments: object[]) => ({ hit: true, volumeMounted: true, result: scan(...environments) });
const refreshed = (...environments: object[]) => ({
  applied: true,
  volumeMounted: true,
  fullScan: false,
  result: scan(...environments),
});
const notActive = () => ({ isActivated: false });

function hostWith(handlers: Record<string, (args: any) => unknown> = {}) {
  return installFakeHost({
    load_conda_env_cache_cmd: () => cached(env('demo')),
    detect_activated_conda_cmd: notActive,
    revalidate_conda_env_cache_cmd: () => refreshed(env('demo')),
    scan_conda_environments_cmd: () => scan(env('demo')),
    ...handlers,
  });
}

const mountView = (props: object = {}) => mountSettled(CondaEnv, { volumeName: volume, language: 'en-US', ...props });
const commandsOf = (host: ReturnType<typeof installFakeHost>) =>
  host.calls.map(({ command }) => command).filter((command) => !command.startsWith('plugin:'));
const names = (view: Awaited<ReturnType<typeof mountView>>) => textsOf(view, '.conda-env-item__name');

describe('loading', () => {
  it('shows a cached volume at once and asks only for the active environment', async () => {
    const host = hostWith();
    const view = await mountView();
    expect(names(view)).toEqual(['demo']);
    expect(commandsOf(host)).toEqual(['load_conda_env_cache_cmd', 'detect_activated_conda_cmd']);
  });

  it('scans a volume without a cache, showing the scanning text', async () => {
    const answer = deferred<object>();
    const host = hostWith({
      load_conda_env_cache_cmd: () => ({ hit: false, volumeMounted: true, result: null }),
      scan_conda_environments_cmd: () => answer.promise,
    });
    const view = await mountView();
    expect(view.text()).toContain('Scanning Conda environments…');
    answer.resolve(scan(env('a'), env('b')));
    await flushPromises();
    expect(names(view)).toEqual(['a', 'b']);
    expect(commandsOf(host)).toContain('scan_conda_environments_cmd');
  });

  it.each([
    ['a volume without a cache', false],
    ['a listed volume scanned again', true],
  ])('shows the rows of a scan of %s before it knows which one is active', async (_, listedFirst) => {
    const active = deferred<object>();
    let detections = 0;
    hostWith({
      load_conda_env_cache_cmd: () =>
        listedFirst ? cached(env('demo')) : { hit: false, volumeMounted: true, result: null },
      scan_conda_environments_cmd: () => scan(env('a'), env('b')),
      detect_activated_conda_cmd: () => (listedFirst && detections++ === 0 ? notActive() : active.promise),
    });
    const view = await mountView();
    if (listedFirst) {
      expect(names(view)).toEqual(['demo']);
      void (view.vm as unknown as { rescan: () => unknown }).rescan();
      await flushPromises();
    }
    const dotsOn = () => view.findAll('.conda-env-item').map((row) => row.find('.conda-env-item__dot--on').exists());
    expect(names(view)).toEqual(['a', 'b']);
    expect(view.text()).not.toContain('Scanning');
    expect(dotsOn()).toEqual([false, false]);
    active.resolve({ isActivated: true, envName: 'b', prefix: `${volume}/Orbiquill/envs/b` });
    await flushPromises();
    expect(dotsOn()).toEqual([false, true]);
  });

  it.each([
    ['not applied', { applied: false, volumeMounted: true, result: scan() }],
    ['an unmounted volume', { applied: true, volumeMounted: false, result: scan() }],
  ])('a refresh answered with %s keeps the rows', async (_, answer) => {
    hostWith({ revalidate_conda_env_cache_cmd: () => answer });
    const view = await mountView();
    await press(view, 'Refresh environments');
    expect(view.text()).not.toContain('Scanning');
    expect(names(view)).toEqual(['demo']);
  });

  it('drops the late answer of a volume that is no longer chosen', async () => {
    const first = deferred<object>();
    hostWith({
      load_conda_env_cache_cmd: ({ args }) => (args.volumeName === volume ? first.promise : cached(env('usb'))),
    });
    const view = await mountView();
    await view.setProps({ volumeName: '/media/usb' });
    await flushPromises();
    first.resolve(cached(env('late')));
    await flushPromises();
    expect(names(view)).toEqual(['usb']);
  });

  it('a refresh of a listed volume asks only for the check, not for the cache again', async () => {
    const host = hostWith();
    const view = await mountView();
    await press(view, 'Refresh environments');
    expect(commandsOf(host)).toEqual([
      'load_conda_env_cache_cmd',
      'detect_activated_conda_cmd',
      'revalidate_conda_env_cache_cmd',
      'detect_activated_conda_cmd',
    ]);
  });

  // Fits both a cache load and a check.
  const nothingFound = { hit: true, applied: true, volumeMounted: true, result: { ...scan(), isExe: false } };
  it.each([
    ['the cache of a volume', (answer: Promise<object>) => ({ load_conda_env_cache_cmd: () => answer }), mountView],
    [
      'the cache of a volume chosen later',
      (answer: Promise<object>) => ({ load_conda_env_cache_cmd: () => answer }),
      async () => {
        const view = await mountView({ volumeName: null });
        await view.setProps({ volumeName: volume });
        return view;
      },
    ],
    [
      'the check of an empty list',
      (answer: Promise<object>) => ({
        load_conda_env_cache_cmd: () => nothingFound,
        revalidate_conda_env_cache_cmd: () => answer,
      }),
      async () => {
        const view = await mountView();
        await press(view, 'Refresh environments');
        return view;
      },
    ],
  ])('while %s is on its way, the view never says that it found nothing', async (_, handlers, open) => {
    const answer = deferred<object>();
    hostWith(handlers(answer.promise));
    const view = await open();
    expect(view.text()).not.toContain('No Conda');
    expect(view.text()).toContain('Scanning Conda environments…');
    answer.resolve(nothingFound);
    await flushPromises();
    expect(view.text()).toContain('No Conda executable found.');
  });

  it('shows the empty text by whether the volume has conda', async () => {
    hostWith({
      load_conda_env_cache_cmd: () => ({ hit: true, volumeMounted: true, result: { ...scan(), isExe: false } }),
    });
    const view = await mountView();
    expect(view.text()).toContain('No Conda executable found.');
  });

  // Rows are at least 92 pixels tall: a window 800 high holds 9 of them, one 2160 high 24.
  it.each([
    ['a long list into an empty view draws one screenful first and the rest in the next frame', 800, 30, [9, 9, 30]],
    ['a taller window draws more of it first', 2160, 30, [24, 24, 30]],
    ['a window whose height is not known yet draws enough for the tallest', 0, 30, [24, 24, 30]],
    ['a short one draws all at once', 800, 9, [9, 9, 9]],
  ])('%s', async (_, height, count, drawn) => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (frame: FrameRequestCallback) => frames.push(frame));
    vi.stubGlobal('innerHeight', height);
    const many = Array.from({ length: count }, (_, index) => env(`env${String(index).padStart(2, '0')}`));
    hostWith({ load_conda_env_cache_cmd: () => cached(...many) });
    const view = await mountView();
    const seen = [names(view).length];
    for (let frame = 0; frame < 2; frame++) {
      for (const callback of frames.splice(0)) callback(0);
      await flushPromises();
      seen.push(names(view).length);
    }
    expect(seen).toEqual(drawn);
    expect(names(view)).toEqual(many.map(({ name }) => name));
  });

  it('a changed list of a listed volume is drawn whole at once', async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (frame: FrameRequestCallback) => frames.push(frame));
    // Tall enough for the cached list to be drawn whole at once too.
    vi.stubGlobal('innerHeight', 2160);
    const many = (count: number) => Array.from({ length: count }, (_, index) => env(`env${index}`));
    hostWith({
      load_conda_env_cache_cmd: () => cached(...many(20)),
      revalidate_conda_env_cache_cmd: () => refreshed(...many(40)),
    });
    const view = await mountView();
    await press(view, 'Refresh environments');
    expect([names(view).length, frames.length]).toEqual([40, 0]);
  });
});

describe('a creation', () => {
  const job = { taskId: 'create-geo', envName: 'geo', pythonVersion: '3.12' };

  it('shows a running row, then a selected placeholder, then the real row', async () => {
    const revalidation = deferred<object>();
    const host = hostWith({ revalidate_conda_env_cache_cmd: () => revalidation.promise });
    const view = await mountView({ creatingJob: job });
    const bar = () => view.find('.conda-env-item--creating [role=progressbar]').attributes('aria-valuenow');
    expect(bar()).toBe('2');
    await host.send('cli-task-progress', { taskId: 'create-geo', progress: 0.4 });
    await host.send('cli-task-progress', { taskId: 'create-geo', progress: 0.35 });
    await host.send('cli-task-progress', { taskId: 'other', progress: 0.9 });
    expect(bar()).toBe('40');

    await host.send('conda-create-finished', { taskId: 'other', status: 'finished' });
    expect(view.emitted('clear-creating')).toBeUndefined();
    await host.send('conda-create-finished', {
      taskId: 'create-geo',
      status: 'finished',
      result: { envName: 'geo', pythonPath: pythonOf('geo') },
    });
    expect(view.emitted('clear-creating')).toHaveLength(1);
    await view.setProps({ creatingJob: null });
    expect(names(view)).toEqual(['demo', 'geo']);
    expect(view.find('.conda-env-item--active').text()).toContain('—');

    revalidation.resolve(refreshed(env('demo'), env('geo')));
    await flushPromises();
    expect(view.emitted('select-env')!.at(-1)![0]).toMatchObject({ name: 'geo', diskUsageBytes: 1024 ** 3 });
  });

  it("lists what another task made once it has finished, and leaves the view's own creation to its job", async () => {
    const host = hostWith({ revalidate_conda_env_cache_cmd: () => refreshed(env('demo'), env('lab')) });
    const view = await mountView();
    const revalidations = () => host.argsOf('revalidate_conda_env_cache_cmd').length;
    await host.send('conda-create-finished', { taskId: 'import-conda-env-lab', status: 'failed' });
    expect([names(view), revalidations()]).toEqual([['demo'], 0]);
    await host.send('conda-create-finished', { taskId: 'import-conda-env-lab', status: 'finished' });
    await flushPromises();
    expect([names(view), revalidations()]).toEqual([['demo', 'lab'], 1]);

    const own = hostWith({ revalidate_conda_env_cache_cmd: () => refreshed(env('demo'), env('geo')) });
    const creating = await mountView({ creatingJob: job });
    await own.send('conda-create-finished', { taskId: 'create-geo', status: 'finished', result: { envName: 'geo' } });
    await creating.setProps({ creatingJob: null });
    // Its end heard once more, now that the job is gone, is still its own.
    await own.send('conda-create-finished', { taskId: 'create-geo', status: 'finished', result: { envName: 'geo' } });
    await flushPromises();
    expect(own.argsOf('revalidate_conda_env_cache_cmd')).toHaveLength(1);
  });

  it('cancels, and forgets the job when the task cannot be stopped', async () => {
    const host = hostWith({ stop_cli_task: () => null });
    const view = await mountView({ creatingJob: job });
    await press(view, 'Cancel creation');
    expect(host.argsOf('stop_cli_task')).toEqual([{ taskId: 'create-geo' }]);
    expect(view.find('.conda-env-cancel-btn').attributes('disabled')).toBeDefined();
    await host.send('conda-create-finished', { taskId: 'create-geo', status: 'cancelled' });
    expect(view.emitted('clear-creating')).toHaveLength(1);

    host.handlers.stop_cli_task = failWith(errorRecord('NOT_FOUND'));
    const again = await mountView({ creatingJob: { ...job, taskId: 'create-2' } });
    await press(again, 'Cancel creation');
    expect(again.emitted('clear-creating')).toHaveLength(1);
  });
});

describe('a task that ends before its job reaches the view', () => {
  it.each([
    ['creation', 'conda-create-finished', 'creatingJob', 'clear-creating', { taskId: 'create-geo', envName: 'geo' }],
    ['edit', 'conda-install-finished', 'installingJob', 'clear-installing', { taskId: 'edit-demo', envName: 'demo' }],
  ])('is taken by its %s job once, and never by another', async (_, event, prop, cleared, job) => {
    const host = hostWith();
    const view = await mountView();
    await host.send(event, { taskId: job.taskId, status: 'failed', message: 'micromamba: not found' });
    await view.setProps({ [prop]: { ...job, taskId: 'another' } });
    await flushPromises();
    expect(view.emitted(cleared)).toBeUndefined();
    await view.setProps({ [prop]: job });
    await flushPromises();
    expect(view.emitted(cleared)).toHaveLength(1);
    await view.setProps({ [prop]: null });
    await view.setProps({ [prop]: job });
    await flushPromises();
    expect(view.emitted(cleared)).toHaveLength(1);
  });

  it.each([
    ['creation', 'conda-create-finished', 'creatingJob', 'clear-creating', { taskId: 'create-geo', envName: 'geo' }],
    ['edit', 'conda-install-finished', 'installingJob', 'clear-installing', { taskId: 'edit-demo', envName: 'demo' }],
  ])('leaves the next %s job of the same task name to its own end', async (_, event, prop, cleared, job) => {
    const host = hostWith();
    const view = await mountView({ [prop]: job });
    await flushPromises();
    await host.send(event, { taskId: job.taskId, status: 'finished', result: { envName: job.envName } });
    expect(view.emitted(cleared)).toHaveLength(1);
    await view.setProps({ [prop]: null });
    await view.setProps({ [prop]: job });
    await flushPromises();
    expect(view.emitted(cleared)).toHaveLength(1);
    await host.send(event, { taskId: job.taskId, status: 'failed', message: 'again' });
    expect(view.emitted(cleared)).toHaveLength(2);
  });
});

describe('a package edit', () => {
  const job = { taskId: 'edit-demo', envName: 'demo', packages: ['gdal'], removed: ['numpy'] };

  it('shows the new packages before the list is checked again', async () => {
    const host = hostWith({ revalidate_conda_env_cache_cmd: () => new Promise(() => {}) });
    const view = await mountView();
    await view.find('.conda-env-item').trigger('click');
    await view.setProps({ installingJob: job });
    expect(view.find('.conda-env-item--installing').text()).toContain('Editing packages…');
    await host.send('conda-install-finished', {
      taskId: 'edit-demo',
      status: 'finished',
      result: { envName: 'demo', packages: ['gdal'], removed: ['numpy'] },
    });
    expect(view.emitted('clear-installing')).toHaveLength(1);
    const shown = view.emitted('select-env')!.at(-1)![0] as { packages: { name: string }[] };
    expect(shown.packages.map(({ name }) => name)).toEqual(['gdal']);
  });

  it.each([
    ['timeout', 'whatever', 'The edit timed out.'],
    ['failed', 'PackagesNotFoundError: gdalx', 'The package was not found'],
    ['cancelled', '', null],
  ])('ending %s explains it or not', async (status, message, shown) => {
    const host = hostWith();
    const view = await mountView({ installingJob: job });
    await host.send('conda-install-finished', { taskId: 'edit-demo', status, message });
    expect(view.emitted('clear-installing')).toHaveLength(1);
    const dialog = document.querySelector('.confirm-modal');
    if (shown) expect(dialog?.textContent).toContain(shown);
    else expect(dialog).toBeNull();
    view.unmount();
  });
});

describe('deletion and activation', () => {
  async function openDelete(host: ReturnType<typeof installFakeHost>) {
    const view = await mountView();
    await view.find('.conda-env-item').trigger('click');
    await press(view, 'Environment actions: demo');
    const item = [...document.querySelectorAll<HTMLElement>('[role=menuitem]')].find((one) =>
      one.textContent?.includes('Delete'),
    );
    item!.click();
    await flushPromises();
    expect(document.body.textContent).toContain(
      'All local configuration and dependencies in “demo” will be permanently removed.',
    );
    const confirm = [...document.querySelectorAll<HTMLElement>('.confirm-modal button')].find(
      (one) => one.textContent === 'Delete',
    );
    confirm!.click();
    await flushPromises();
    return { view, host };
  }

  it('subscribes before deleting, shows the bar and removes the row on its end', async () => {
    const host = hostWith({
      delete_conda_environment_cmd: () => ({ task_id: 'delete-conda-env-demo' }),
      revalidate_conda_env_cache_cmd: () => new Promise(() => {}),
    });
    const { view } = await openDelete(host);
    const listened = host.calls.findIndex(
      ({ command, args }) => command === 'plugin:event|listen' && args?.event === 'conda-delete-finished',
    );
    expect(listened).toBeLessThan(host.calls.findIndex(({ command }) => command === 'delete_conda_environment_cmd'));
    expect(view.find('.conda-env-item--deleting').text()).toContain('Deleting…');
    await host.send('conda-delete-finished', { taskId: 'delete-conda-env-demo', status: 'finished' });
    expect(names(view)).toEqual([]);
    expect(view.emitted('select-env')!.at(-1)).toEqual([null]);
  });

  it.each([
    ['an answer naming another task', () => ({ task_id: 'delete-conda-env-other' }), null],
    ['a failed end', () => ({ task_id: 'delete-conda-env-demo' }), 'failed'],
  ])('%s keeps the row and says so', async (_, answer, status) => {
    const host = hostWith({ delete_conda_environment_cmd: answer });
    const { view } = await openDelete(host);
    if (status) await host.send('conda-delete-finished', { taskId: 'delete-conda-env-demo', status });
    expect(names(view)).toEqual(['demo']);
    expect(view.find('.conda-env-delete-error').text()).toBe('Failed to delete. Please try again.');
  });

  it('marks the row active even when the terminal did not open, and says so', async () => {
    const host = hostWith({
      activate_conda_environment_cmd: () => ({
        success: true,
        envName: 'demo',
        prefix: `${volume}/Orbiquill/envs/demo`,
        terminalOpened: false,
        terminalError: 'no terminal',
      }),
    });
    const view = await mountView();
    await view.find('.conda-env-item__dot').trigger('click');
    await flushPromises();
    expect(host.argsOf('activate_conda_environment_cmd')).toEqual([
      { payload: { envName: 'demo', pythonPath: pythonOf('demo') } },
    ]);
    expect(view.find('.conda-env-item__dot').attributes('aria-pressed')).toBe('true');
    expect(view.find('.conda-env-delete-error').text()).toBe('Failed to activate. Please try again.');
  });
});

describe('import', () => {
  async function chooseFile(view: Awaited<ReturnType<typeof mountView>>, text: string) {
    const input = view.find<HTMLInputElement>('.conda-env-import-input');
    Object.defineProperty(input.element, 'files', { value: [new File([text], 'environment.yml')], configurable: true });
    await input.trigger('change');
    await flushPromises();
  }

  async function importText(text: string) {
    const view = await mountView();
    await chooseFile(view, text);
    return view;
  }

  it('parses, imports under the parsed name and hands the job over', async () => {
    const host = hostWith({
      parse_conda_environment_yml_cmd: () => ({ envName: 'geo_1', pythonVersion: '3.12' }),
      import_conda_environment_cmd: () => ({ task_id: 'import-geo_1' }),
    });
    const view = await importText('name: geo-1\n');
    expect(host.argsOf('import_conda_environment_cmd')).toEqual([
      { payload: { volumeName: volume, filePath: null, yamlText: 'name: geo-1\n', envNameOverride: 'geo_1' } },
    ]);
    expect(view.emitted('create-started')).toEqual([
      [{ taskId: 'import-geo_1', envName: 'geo_1', pythonVersion: '3.12', mode: 'import' }],
    ]);
  });

  it.each([
    ['a blank file, without a command', ' \n\t\n', {}, 'Import failed. Please check the file contents.'],
    [
      'an existing name',
      'name: demo',
      { import_conda_environment_cmd: failWith(errorRecord('CONDA', '环境 demo 已存在')) },
      'An environment with the same name already exists.',
    ],
  ])('%s', async (_, text, handlers, shown) => {
    const host = hostWith({ parse_conda_environment_yml_cmd: () => ({ envName: 'demo' }), ...handlers });
    await importText(text);
    expect(document.querySelector('.conda-env-import-error')?.textContent).toContain(shown);
    if (!text.trim()) expect(commandsOf(host)).not.toContain('parse_conda_environment_yml_cmd');
  });

  it.each([
    [
      'Escape',
      () => document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })),
    ],
    ['its button', () => (document.activeElement as HTMLElement).click()],
  ])('shows its error where it takes the focus, and closes with %s', async (_, close) => {
    hostWith();
    const view = await mountView();
    const importButton = view.get<HTMLButtonElement>('button[aria-label="Import"]').element;
    importButton.focus();
    await chooseFile(view, ' ');
    const alert = document.querySelector('.conda-env-import-error')!;
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Close');
    expect(alert.contains(document.activeElement)).toBe(true);
    close();
    await flushPromises();
    expect(document.querySelector('.conda-env-import-error')).toBeNull();
    expect(document.activeElement).toBe(importButton);
    view.unmount();
  });
});

// The create-environment and add-packages dialogs, and the right pane's environment details.
import { flushPromises } from '@vue/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import AddConda from '@/environments/add_conda.vue';
import AddPackages from '@/environments/add_packages.vue';
import { canConfirmEdit, chooseResult, planEdit, visibleInstalled } from '@/environments/package-edit';
import EnvPackages from '@/right-pane/env-packages.vue';
import { mountSettled, press, textsOf } from '../support/components';
import { errorRecord, failWith, installFakeHost } from '../support/fake-host';

afterEach(() => {
  delete window.__ORBIQUILL_TRANSPORT__;
  document.body.innerHTML = '';
});

const record = (name: string, extra: object = {}) => ({ name, version: '1.0', build: 'h0', ...extra });
const volume = '/media/geo';

describe('the create-environment dialog', () => {
  const templates = [
    { id: 'torch', name: 'Deep learning', pythonVersion: '3.12', packages: ['pytorch', { name: 'numpy' }] },
    { id: 'odd', name: 'Old', pythonVersion: '3.8', packages: [] },
  ];
  const mountDialog = (props: object = {}) =>
    mountSettled(AddConda, { language: 'en-US', volumeName: volume, templates, ...props });
  const chooseOption = async (dialog: Awaited<ReturnType<typeof mountDialog>>, select: string, option: string) => {
    await dialog.find(`button[aria-label="${select}"]`).trigger('click');
    const item = dialog.findAll('[role=option]').find((one) => one.text() === option)!;
    await item.trigger('click');
  };

  it('cleans the name as it is typed and shows its error after leaving the field', async () => {
    installFakeHost();
    const dialog = await mountDialog();
    const input = dialog.find('input');
    expect(dialog.text()).not.toContain('Environment name is required');
    await input.trigger('blur');
    expect(dialog.text()).toContain('Environment name is required');
    await input.setValue('9 my-env!');
    expect((input.element as HTMLInputElement).value).toBe('9myenv');
    expect(dialog.text()).toContain('Name does not match the rules');
    expect(dialog.find('button[type=submit]').attributes('disabled')).toBeDefined();
  });

  it.each([
    [true, 'create_conda_environment_cmd', {}],
    [false, 'create_conda_and_env_cmd', { isExe: false }],
  ])('with hasExe %s sends %s', async (hasExe, command, extra) => {
    const host = installFakeHost({ [command]: () => ({ task_id: 'create-geo' }) });
    const dialog = await mountDialog({ hasExe });
    await dialog.find('input').setValue('geo');
    await dialog.find('form').trigger('submit');
    await flushPromises();
    expect(host.argsOf(command)).toEqual([
      {
        payload: {
          ...extra,
          volumeName: volume,
          envName: 'geo',
          pythonVersion: '3.11',
          channels: ['conda-forge'],
          initialPackages: null,
          pytorchVariant: null,
        },
      },
    ]);
    expect(dialog.emitted('create-started')).toEqual([
      [{ taskId: 'create-geo', envName: 'geo', pythonVersion: '3.11' }],
    ]);
    expect(dialog.emitted('close')).toHaveLength(1);
  });

  it('asks for the PyTorch variant of a template with pytorch, and follows its Python version', async () => {
    const host = installFakeHost({ create_conda_environment_cmd: () => ({ task_id: 't' }) });
    const dialog = await mountDialog({ hasExe: true });
    await dialog.find('input').setValue('dl');
    await chooseOption(dialog, 'Research package template', 'Deep learning');
    expect(textsOf(dialog, '.table-cell, td').join(' ')).toContain('PyTorch');
    expect(dialog.find('button[type=submit]').attributes('disabled')).toBeDefined();
    await chooseOption(dialog, 'PyTorch variant', 'CUDA');
    await dialog.find('form').trigger('submit');
    await flushPromises();
    expect(host.argsOf('create_conda_environment_cmd')[0]!.payload).toMatchObject({
      pythonVersion: '3.12',
      initialPackages: ['pytorch', 'numpy'],
      pytorchVariant: 'cuda',
    });
  });

  it('keeps the version for a template whose version is not offered, and drops a vanished template', async () => {
    installFakeHost();
    const dialog = await mountDialog();
    await chooseOption(dialog, 'Research package template', 'Old');
    expect(dialog.find('button[aria-label="Python version"]').text()).toBe('3.11');
    expect(dialog.text()).toContain('No extra packages');
    await dialog.setProps({ templates: [templates[0]] });
    expect(dialog.find('button[aria-label="Research package template"]').text()).toBe('None (Python only)');
  });

  it('stays open with its values when the creation cannot start', async () => {
    installFakeHost({ create_conda_environment_cmd: failWith(errorRecord('CONDA', '环境 geo 已存在')) });
    const dialog = await mountDialog({ hasExe: true });
    await dialog.find('input').setValue('geo');
    await dialog.find('form').trigger('submit');
    await flushPromises();
    expect(dialog.text()).toContain('Failed to start creation');
    expect(dialog.emitted('close')).toBeUndefined();
  });
});

describe('the package edit', () => {
  const existing = [record('gdal'), record('numpy'), record('libgdal')];

  it('shows and removes only what the catalogue knows', () => {
    expect(visibleInstalled(existing).map(({ name }) => name)).toEqual(['gdal', 'numpy']);
    const chosen = [{ name: 'gdal', source: 'conda' as const }];
    expect(planEdit(existing, chosen)).toMatchObject({ toInstall: [], toRemove: ['numpy'] });
  });

  it('refuses the 65th name to install, but not a name already chosen', () => {
    const chosen = Array.from({ length: 64 }, (_, index) => ({ name: `pkg${index}`, source: 'conda' as const }));
    expect(chooseResult(chosen, [], { name: 'pkg64' }).outcome).toBe('tooMany');
    expect(chooseResult(chosen, [], { name: 'PKG3' }).outcome).toBe('known');
    expect(chooseResult(chosen, [record('numpy')], { name: 'numpy' }).outcome).toBe('added');
    expect(chooseResult([], [], { name: 'bad name' }).outcome).toBe('refused');
    expect(chooseResult([], [], { name: 'x', confirmed: false }).outcome).toBe('refused');
    const plan = planEdit([], [...chosen, { name: 'one-more', source: 'conda' }]);
    expect(canConfirmEdit(plan, 65, { volumeName: volume, envName: 'demo', variantChosen: false })).toBe(false);
  });

  it('needs a change, a volume and an environment', () => {
    const unchanged = planEdit(existing, visibleInstalled(existing));
    const context = { volumeName: volume, envName: 'demo', variantChosen: false };
    expect(canConfirmEdit(unchanged, 2, context)).toBe(false);
    const emptied = planEdit(existing, []);
    expect(canConfirmEdit(emptied, 0, context)).toBe(true);
    expect(canConfirmEdit(emptied, 0, { ...context, envName: ' ' })).toBe(false);
  });
});

describe('the add-packages dialog', () => {
  const mountDialog = (existingPackages: object[]) =>
    mountSettled(AddPackages, { language: 'en-US', volumeName: volume, envName: 'demo', existingPackages });

  it('opens with the visible packages chosen, and sends an emptied list', async () => {
    const host = installFakeHost({ add_conda_packages_cmd: () => ({ task_id: ' edit-demo ' }) });
    const dialog = await mountDialog([record('gdal'), record('numpy'), record('libgdal')]);
    expect(textsOf(dialog, '.add-packages__chip')).toEqual(['gdal', 'numpy']);
    const confirm = () => dialog.find('button[type=submit]');
    expect(confirm().attributes('disabled')).toBeDefined();
    await press(dialog, 'Remove package gdal');
    await press(dialog, 'Remove package numpy');
    await dialog.find('form').trigger('submit');
    await flushPromises();
    expect(host.argsOf('add_conda_packages_cmd')).toEqual([
      {
        payload: { volumeName: volume, envName: 'demo', packages: [], channels: ['conda-forge'], pytorchVariant: null },
      },
    ]);
    expect(dialog.emitted('install-started')).toEqual([
      [{ taskId: 'edit-demo', envName: 'demo', packages: [], removed: ['gdal', 'numpy'] }],
    ]);
  });

  it('locks the installed CUDA variant while pytorch stays, and sends none once it goes', async () => {
    const host = installFakeHost({ add_conda_packages_cmd: () => ({ task_id: 'edit' }) });
    const dialog = await mountDialog([
      record('pytorch', { version: '2.4.0', build: 'py3.11_cu124_0' }),
      record('numpy'),
    ]);
    const trigger = () => dialog.find('button[aria-label="PyTorch variant"]');
    expect(trigger().text()).toBe('CUDA');
    expect(trigger().attributes('disabled')).toBeDefined();
    expect(dialog.text()).toContain('Fixed for this environment');
    await press(dialog, 'Remove package numpy');
    await dialog.find('form').trigger('submit');
    await flushPromises();
    expect(host.argsOf('add_conda_packages_cmd')[0]!.payload.pytorchVariant).toBe('cuda');

    const again = await mountDialog([record('pytorch', { build: 'py3.11_cu124_0' })]);
    await press(again, 'Remove package pytorch');
    expect(again.find('button[aria-label="PyTorch variant"]').exists()).toBe(false);
  });

  it('adds a searched package with Enter and shows a failed start', async () => {
    installFakeHost({
      add_conda_packages_cmd: () => ({ task_id: '' }),
      search_geo_packages_cmd: () => ({ packages: [] }),
    });
    const dialog = await mountDialog([]);
    const input = dialog.find('input[role=combobox]');
    await input.setValue('rasterio');
    await input.trigger('keydown', { key: 'Enter' });
    expect(textsOf(dialog, '.add-packages__chip')).toEqual(['rasterio']);
    await dialog.find('form').trigger('submit');
    await flushPromises();
    expect(dialog.text()).toContain('Install failed. Please try again.');
    expect(dialog.emitted('install-started')).toBeUndefined();
  });
});

describe('the right pane for an environment', () => {
  it('shows the packages with their sizes, and offers adding only for a private one', async () => {
    const selectedEnv = {
      name: 'demo',
      createdAt: '2026-12-01T10:00:00Z',
      isPrivate: true,
      packages: [record('gdal', { channel: 'conda-forge', license: 'MIT', sizeBytes: 2048 }), record('<b>x</b>')],
    };
    const pane = await mountSettled(EnvPackages, { language: 'en-US', selectedEnv });
    expect(pane.find('h2').text()).toBe('demo');
    expect(pane.text()).toContain('2.0 KB');
    expect(pane.html()).toContain('&lt;b&gt;x&lt;/b&gt;');
    await press(pane, 'Add packages');
    expect(pane.emitted('open-add-packages')).toHaveLength(1);

    await pane.setProps({ selectedEnv: { ...selectedEnv, isPrivate: false } });
    expect(pane.find('button[aria-label="Add packages"]').exists()).toBe(false);
    await pane.setProps({ selectedEnv: null });
    expect(pane.text()).toBe('Select an environment to view details');
  });
});

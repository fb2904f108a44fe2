import { flushPromises, type VueWrapper } from '@vue/test-utils';
import { describe, expect, it, vi } from 'vitest';
import AddCondaTemplate from '@/templates/add_conda_template.vue';
import { mountSettled, press, textsOf } from '../support/components';
import { deferred, errorRecord, failWith, installFakeHost, type Handlers } from '../support/fake-host';

const confirmed = (name: string, extra: object = {}) => ({
  name,
  category: 'Uncategorized',
  confirmed: true,
  ...extra,
});

async function openDialog(props: object = {}, handlers: Handlers | null = {}) {
  const host = installFakeHost(handlers ?? {});
  if (!handlers) delete window.__ORBIQUILL_TRANSPORT__;
  const dialog = await mountSettled(AddCondaTemplate, { language: 'en-US', volumeName: ' / ', ...props });
  const field = dialog.get('[role="combobox"]');
  const menuShown = (): boolean =>
    (dialog.get('[role="listbox"][aria-label="Package"]').element as HTMLElement).style.display !== 'none';
  return {
    host,
    dialog,
    async type(text: string) {
      await field.setValue(text);
      await flushPromises();
    },
    async enter() {
      await field.trigger('keydown', { key: 'Enter' });
      await flushPromises();
    },
    menuShown,
    /** The menu's lines: options and the status line. */
    options: () => (menuShown() ? textsOf(dialog, '.package-search__menu li') : []),
    hint: () => dialog.get('.package-search__hint').text(),
    chips: () => textsOf(dialog, '.template-chip__name'),
  };
}

async function fill(dialog: VueWrapper, name: string, description: string) {
  await dialog.get('#template-name').setValue(name);
  await dialog.get('#template-desc').setValue(description);
}

describe('the package search', () => {
  it('needs three valid characters', async () => {
    const { type, options, menuShown, hint } = await openDialog({}, null);
    await type('gd');
    expect([menuShown(), options()]).toEqual([false, []]);
    for (const text of ['gdal;', 'gd..al']) {
      await type(text);
      const refused = 'Invalid search (letters, digits, and ._- only)';
      expect([menuShown(), options(), hint()]).toEqual([true, [refused], refused]);
    }
    await type('gda');
    expect([options(), hint()]).toEqual([
      ['gdalCurated'],
      'Type 3+ characters, then pick from results; unknown names cannot be added',
    ]);
  });

  it('asks the backend 320 ms after the last keystroke and keeps only the latest answer', async () => {
    vi.useFakeTimers();
    const answers = { gdal: deferred<object>(), gdala: deferred<object>() };
    const { host, type, options } = await openDialog(
      { language: null },
      { search_geo_packages_cmd: ({ payload }) => answers[payload.query as 'gdal' | 'gdala'].promise },
    );
    await type('gda');
    await type('gdal');
    await vi.advanceTimersByTimeAsync(319);
    expect(host.argsOf('search_geo_packages_cmd')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.argsOf('search_geo_packages_cmd')).toEqual([
      { payload: { query: 'gdal', language: null, volumeName: '/' } },
    ]);

    await type('gdala');
    expect(options()).toEqual(['Searching…']);
    await vi.advanceTimersByTimeAsync(320);
    answers.gdala.resolve({ packages: [confirmed('gdala'), confirmed('gdalb', { confirmed: false })] });
    await flushPromises();
    answers.gdal.resolve({ packages: [confirmed('stale')] });
    await flushPromises();
    expect(options()).toEqual(['gdalaUncategorized']);
  });

  it.each([
    ['an online error', { search_geo_packages_cmd: () => ({ packages: [], onlineError: 'conda-forge 搜索失败' }) }, []],
    ['a failed call', { search_geo_packages_cmd: failWith(errorRecord('IO')) }, ['gdalCurated']],
  ])('says that conda-forge is out of reach after %s', async (_, handlers, shown) => {
    vi.useFakeTimers();
    const { type, options, hint } = await openDialog({}, handlers);
    await type('gda');
    await vi.advanceTimersByTimeAsync(320);
    await flushPromises();
    expect(hint()).toBe('Could not reach conda-forge; showing curated packages only');
    expect(options()).toEqual(shown.length ? shown : ['Could not reach conda-forge; showing curated packages only']);
  });

  it('chooses by Enter, and never adds a name twice', async () => {
    vi.useFakeTimers();
    const { type, enter, chips, options, dialog } = await openDialog(
      {},
      { search_geo_packages_cmd: () => ({ packages: [confirmed('gdal'), confirmed('gdal-async')] }) },
    );
    await type('GDAL');
    await vi.advanceTimersByTimeAsync(320);
    await enter();
    expect(chips()).toEqual(['gdal']);
    // Choosing made the waiting search stale: the menu stays closed.
    await vi.advanceTimersByTimeAsync(1000);
    expect(options()).toEqual([]);

    await type('gda');
    await vi.advanceTimersByTimeAsync(320);
    expect(options()).toEqual(['gdal-asyncUncategorized']);
    await enter();
    await type('gdal');
    await vi.advanceTimersByTimeAsync(320);
    await enter();
    expect(chips()).toEqual(['gdal', 'gdal-async']);
    expect(dialog.emitted('confirm')).toBeUndefined();
  });
});

describe('the form', () => {
  it('in create mode cuts long input and asks for a package', async () => {
    const { dialog, type, enter, host } = await openDialog({}, { create_conda_template_cmd: ({ payload }) => payload });
    await fill(dialog, ' my_stack_is_long', 'Vector work');
    expect((dialog.get('#template-name').element as HTMLInputElement).value).toBe(' my_stack_');
    await dialog.get('form').trigger('submit');
    expect(dialog.get('.template-dialog__error').text()).toBe('Select at least one package');
    expect(host.argsOf('create_conda_template_cmd')).toEqual([]);

    await type('numpy');
    await enter();
    await press(dialog, 'Confirm');
    expect(host.argsOf('create_conda_template_cmd')).toEqual([
      {
        payload: {
          name: 'my_stack_',
          description: 'Vector work',
          pythonVersion: '3.11',
          packageNames: ['numpy'],
          language: 'en-US',
        },
      },
    ]);
    expect(Object.keys(dialog.emitted())).toEqual(expect.arrayContaining(['confirm', 'close']));
  });

  it('in edit mode shows what is wrong with the stored template', async () => {
    const template = { id: 'custom-7', name: 'twelve_chars', description: '', pythonVersion: '2.7', packages: [] };
    const { dialog } = await openDialog({ mode: 'edit', template }, { update_conda_template_cmd: failWith('locked') });
    expect(dialog.get('.python-select__trigger').text()).toBe('3.11');
    const hints = () => textsOf(dialog, '.template-field__hint');
    expect(hints()).toEqual(['Max 10 characters', 'Max 50 characters']);
    await dialog.get('#template-name').trigger('blur');
    expect(hints()).toEqual(['Name is too long', 'Max 50 characters']);
    await dialog.get('form').trigger('submit');
    expect(hints()).toEqual(['Name is too long', 'Description is required']);
    expect(dialog.get('.template-dialog__error').text()).toBe('Select at least one package');
    expect(textsOf(dialog, 'tbody tr').at(-1)).toBe('Selected packagesNo packages selected');
    expect(
      dialog
        .findAll('button')
        .find((button) => button.text() === 'Save')!
        .attributes('disabled'),
    ).toBe('');
  });

  it('in edit mode keeps its input when saving fails', async () => {
    const template = {
      id: 'custom-7',
      name: 'old',
      description: 'd',
      pythonVersion: '3.12',
      packages: [confirmed('gdal')],
    };
    const { dialog, host } = await openDialog({ mode: 'edit', template }, { update_conda_template_cmd: failWith('x') });
    await dialog.get('#template-name').setValue('new');
    await press(dialog, 'Save');
    expect(host.argsOf('update_conda_template_cmd')[0]).toEqual({
      payload: {
        templateId: 'custom-7',
        name: 'new',
        description: 'd',
        pythonVersion: '3.12',
        packageNames: ['gdal'],
        language: 'en-US',
      },
    });
    expect(dialog.get('.template-dialog__error').text()).toBe('Failed to save template');
    expect([dialog.emitted('close'), (dialog.get('#template-name').element as HTMLInputElement).value]).toEqual([
      undefined,
      'new',
    ]);
  });

  it('speaks the language of the settings when it has none of its own', async () => {
    const { dialog } = await openDialog({ language: null }, { get_settings: () => ({ language: 'fr-FR' }) });
    expect(dialog.get('.template-dialog__title').text()).toBe('Nouveau modèle');
  });
});

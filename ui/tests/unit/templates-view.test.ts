import { flushPromises } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import CondaTemplate from '@/templates/conda_template.vue';
import { mountSettled, press, textsOf } from '../support/components';
import { deferred, errorRecord, failWith, installFakeHost, type Handlers } from '../support/fake-host';

const summary = (id: string, name: string, extra: object = {}) => ({
  id,
  name,
  description: `${name} text`,
  pythonVersion: '3.11',
  isCustom: id.startsWith('custom-'),
  packages: [{ name: 'gdal' }],
  packageCount: 1,
  totalSizeMb: 120,
  ...extra,
});
const presets = [summary('geospatial', ''), summary('climateScience', 'Climate', { pythonVersion: null })];
const custom = summary('custom-1', 'mine');

async function mountView(handlers: Handlers | null, language: string | null = 'en-US') {
  const host = installFakeHost(handlers ?? {});
  if (!handlers) delete window.__ORBIQUILL_TRANSPORT__;
  const view = await mountSettled(CondaTemplate, { language });
  const selections = () =>
    (view.emitted('select-template') ?? []).map(([row]) => (row as { id: string } | null)?.id ?? null);
  return { host, view, selections, names: () => textsOf(view, '.template-card__name') };
}

async function chooseFromMenu(view: Awaited<ReturnType<typeof mountView>>['view'], row: string, item: string) {
  await press(view, `More actions: ${row}`);
  const entry = [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].find(
    (one) => one.textContent?.trim() === item,
  );
  entry!.click();
  await flushPromises();
}

/** The failed imports that the overlay lists: each file's name, then what failed. */
const failuresShown = () =>
  [...document.querySelectorAll('.import-overlay li')].map((item) =>
    [...item.children].map((part) => part.textContent?.trim()).join(' '),
  );

/** Presses a key on what has the focus. */
function keydown(key: string): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(event);
  return event;
}

/** Chooses a file in the hidden picker. */
async function pickFile(view: Awaited<ReturnType<typeof mountView>>['view'], text: string) {
  const input = view.get('input[type="file"]');
  Object.defineProperty(input.element, 'files', { value: [new File([text], 'x.oqt')], configurable: true });
  await input.trigger('change');
  await flushPromises();
}

describe('the list', () => {
  it('names presets from the catalogue when the backend gives no name, and reloads in a new language', async () => {
    const { view, host, names } = await mountView({
      list_conda_templates_cmd: () => ({ templates: [...presets, custom] }),
    });
    expect(names()).toEqual(['Basic geospatial analysis', 'Climate', 'mine']);
    // What the frame hands to the create-environment dialog.
    expect((view.vm as unknown as { templates: object[] }).templates[1]).toMatchObject({
      id: 'climateScience',
      pythonVersion: '3.11',
      isPreset: true,
      totalSizeBytes: 120 * 1024 * 1024,
    });
    expect(textsOf(view, '.template-card__meta')[1]).toBe('Python version 3.11');
    await view.get('.template-card').trigger('click');
    await view.setProps({ language: 'fr-FR' });
    await flushPromises();
    expect(host.argsOf('list_conda_templates_cmd')).toEqual([
      { payload: { language: 'en-US' } },
      { payload: { language: 'fr-FR' } },
    ]);
    expect(names()[0]).toBe('Analyse géospatiale de base');
    expect(view.emitted('select-template')!.at(-1)![0]).toMatchObject({
      id: 'geospatial',
      name: 'Analyse géospatiale de base',
    });
  });

  it('shows a failed load as its status, without the buttons', async () => {
    const { view } = await mountView({ list_conda_templates_cmd: failWith(errorRecord('DB')) });
    expect(view.get('[role="alert"]').text()).toBe('Failed to load templates. Please try again.');
    expect(view.findAll('.conda-template__action')).toHaveLength(0);
  });

  it.each(['Enter', ' '])(
    'chooses a card with %j, which it takes the focus for, and not from its button',
    async (key) => {
      const { view, selections } = await mountView({
        list_conda_templates_cmd: () => ({ templates: [...presets, custom] }),
      });
      const cards = view.findAll<HTMLElement>('.template-card');
      expect(cards.map((card) => card.attributes('tabindex'))).toEqual(['0', '0', '0']);
      view.get<HTMLButtonElement>('.template-card__more').element.focus();
      keydown(key);
      cards[2]!.element.focus();
      const event = keydown(key);
      await flushPromises();
      expect([selections(), event.defaultPrevented]).toEqual([['custom-1'], key === ' ']);
      expect(cards[2]!.attributes('aria-current')).toBe('true');
    },
  );

  it('is empty in the preview', async () => {
    const { view } = await mountView(null);
    expect(view.get('.conda-template__status').text()).toBe('No templates yet');
  });
});

describe('changes', () => {
  it('delete the selected template after confirmation and clear the selection', async () => {
    let templates = [...presets, custom];
    const { view, host, selections, names } = await mountView({
      list_conda_templates_cmd: () => ({ templates }),
      delete_conda_template_cmd: () => {
        templates = presets;
        return null;
      },
    });
    await view.findAll('.template-card')[2]!.trigger('click');
    await chooseFromMenu(view, 'mine', 'Delete');
    expect(document.body.textContent).toContain('Delete template “mine”? This cannot be undone.');
    const confirm = [...document.querySelectorAll('button')].find((button) => button.textContent?.trim() === 'Delete');
    confirm!.click();
    await flushPromises();
    expect(host.argsOf('delete_conda_template_cmd')).toEqual([{ payload: { templateId: 'custom-1' } }]);
    expect([names(), selections()]).toEqual([
      ['Basic geospatial analysis', 'Climate'],
      ['custom-1', null],
    ]);
  });

  it('show a failed deletion as an error line', async () => {
    const { view } = await mountView({
      list_conda_templates_cmd: () => ({ templates: [custom] }),
      delete_conda_template_cmd: failWith(errorRecord('DB')),
    });
    await chooseFromMenu(view, 'mine', 'Delete');
    [...document.querySelectorAll('button')].find((button) => button.textContent?.trim() === 'Delete')!.click();
    await flushPromises();
    expect(view.get('.conda-template__error').text()).toBe('Failed to delete template');
  });
});

describe('imports', () => {
  const imported = { template: { id: 'custom-9' } };

  it('of a chosen file parse it, import it and select the new template; the same file may come again', async () => {
    const { view, host, selections } = await mountView({
      list_conda_templates_cmd: () => ({ templates: [custom, summary('custom-9', 'new')] }),
      parse_conda_template_oqt_cmd: () => ({ readyToImport: true, name: 'new' }),
      import_conda_template_cmd: () => imported,
    });
    for (const round of [1, 2]) {
      await pickFile(view, 'generated-by: Orbiquill');
      expect(host.argsOf('import_conda_template_cmd')).toHaveLength(round);
    }
    expect(host.argsOf('parse_conda_template_oqt_cmd')[0]).toEqual({
      payload: {
        filePath: null,
        oqtText: 'generated-by: Orbiquill',
        nameOverride: null,
        descriptionOverride: null,
        language: 'en-US',
      },
    });
    expect(new Set(selections())).toEqual(new Set(['custom-9']));
  });

  it.each([
    ['an empty file', ' \n', {}, 'Failed to import template'],
    [
      'a file that would need another name',
      'x',
      { readyToImport: false, name: 'twelve_chars' },
      'Import failed. Please check the file contents.',
    ],
  ])('fail for %s with the overlay', async (_, text, preview, message) => {
    const { view, host } = await mountView({
      list_conda_templates_cmd: () => ({ templates: [custom] }),
      parse_conda_template_oqt_cmd: () => preview,
    });
    await pickFile(view, text);
    const overlay = document.querySelector<HTMLElement>('.import-overlay')!;
    expect(failuresShown()).toEqual([`x.oqt ${message}`]);
    expect(host.argsOf('import_conda_template_cmd')).toEqual([]);
    overlay.click();
    await flushPromises();
    expect(document.querySelector('.import-overlay')).toBeNull();
  });

  it.each([
    ['Escape', () => keydown('Escape')],
    ['its button', () => document.activeElement!.dispatchEvent(new MouseEvent('click', { bubbles: true }))],
  ])('fail with an overlay that takes the focus and closes with %s', async (_, close) => {
    const { view } = await mountView({ list_conda_templates_cmd: () => ({ templates: [custom] }) });
    const importButton = view.findAll<HTMLButtonElement>('.conda-template__action')[1]!.element;
    importButton.focus();
    await pickFile(view, '');
    expect(document.activeElement?.textContent?.trim()).toBe('Close');
    expect(document.querySelector('.import-overlay')!.contains(document.activeElement)).toBe(true);
    close();
    await flushPromises();
    expect(document.querySelector('.import-overlay')).toBeNull();
    expect(document.activeElement).toBe(importButton);
  });

  it('of several handed-over paths import the good ones and keep each failure, by its name, until dismissed', async () => {
    let templates = [custom];
    const { view, host } = await mountView({
      list_conda_templates_cmd: () => ({ templates }),
      parse_conda_template_oqt_cmd: ({ payload }) =>
        payload.filePath.includes('broken') ? failWith(errorRecord('PARSE'))() : { readyToImport: true, name: 'n' },
      import_conda_template_cmd: ({ payload }) => {
        const name = payload.filePath.split('/').at(-1);
        templates = [...templates, summary(`custom-${name}`, name)];
        return { template: { id: `custom-${name}` } };
      },
    });
    const exposed = view.vm as unknown as { importFromFilePath(path: string): Promise<void> };
    for (const path of ['/home/u/Alpha.oqt', '/home/u/broken.oqt', '/home/u/Bravo.oqt', 'C:\\lab\\broken two.oqt'])
      await exposed.importFromFilePath(path);
    await flushPromises();
    expect(host.argsOf('import_conda_template_cmd').map((args) => args!.payload.filePath)).toEqual([
      '/home/u/Alpha.oqt',
      '/home/u/Bravo.oqt',
    ]);
    expect(textsOf(view, '.template-card__name')).toEqual(['mine', 'Alpha.oqt', 'Bravo.oqt']);
    const failed = 'Import failed. Please check the file contents.';
    expect(failuresShown()).toEqual([`broken.oqt ${failed}`, `broken two.oqt ${failed}`]);
    document.querySelector<HTMLElement>('.import-overlay')!.click();
    await flushPromises();
    expect(document.querySelector('.import-overlay')).toBeNull();
  });

  it('of a handed-over path are dropped while another runs', async () => {
    const parse = deferred<object>();
    const { view, host } = await mountView({
      list_conda_templates_cmd: () => ({ templates: [custom] }),
      parse_conda_template_oqt_cmd: () => parse.promise,
      import_conda_template_cmd: () => imported,
    });
    const exposed = view.vm as unknown as { importFromFilePath(path: string): Promise<void> };
    const first = exposed.importFromFilePath(' /home/u/a.oqt ');
    await flushPromises();
    expect(document.querySelector('.import-overlay')?.textContent).toContain('Importing…');
    await exposed.importFromFilePath('/home/u/b.oqt');
    await exposed.importFromFilePath('  ');
    parse.resolve({ readyToImport: true, name: 'a' });
    await first;
    expect(host.argsOf('parse_conda_template_oqt_cmd').map((args) => args!.payload.filePath)).toEqual([
      '/home/u/a.oqt',
    ]);
    expect(host.argsOf('import_conda_template_cmd')).toHaveLength(1);
  });
});

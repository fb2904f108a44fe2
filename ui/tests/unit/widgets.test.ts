import { flushPromises, mount } from '@vue/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { defineComponent, h, ref, useTemplateRef, type PropType } from 'vue';
import ConfirmModal from '@/widgets/confirm-modal.vue';
import RightMouseMenu from '@/widgets/right-mouse-menu.vue';
import Tab from '@/widgets/tab.vue';
import { useFocusKeeper } from '@/widgets/use-focus-keeper';
import { useModalFocus } from '@/widgets/use-modal-focus';
import { useRowMenu } from '@/widgets/use-row-menu';
import { mountSettled, press, textsOf } from '../support/components';

const click = (selector: string) => document.querySelector<HTMLElement>(selector)!.click();

/** Presses a key where the focus is, as the keyboard would; `code` alone for Tab, as WebKitGTK sends Shift+Tab. */
function key(name: string, { shift = false } = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', {
    key: name === 'Tab' ? '' : name,
    code: name === 'Space' ? 'Space' : name,
    shiftKey: shift,
    bubbles: true,
    cancelable: true,
  });
  if (name === 'Space') Object.defineProperty(event, 'key', { value: ' ' });
  (document.activeElement ?? document.body).dispatchEvent(event);
  return event;
}

const focusedText = () => (document.activeElement as HTMLElement | null)?.textContent?.trim();

/** A button that opens a menu, as the views' row buttons do. */
function openerButton(): HTMLButtonElement {
  const button = document.createElement('button');
  button.textContent = 'More';
  document.body.append(button);
  button.focus();
  return button;
}

describe('tab', () => {
  const items = [
    { value: 'a', label: 'A' },
    { value: 'b', label: 'B' },
    { value: 'c', label: 'C', disabled: true },
  ];

  it('emits only for another, enabled item', async () => {
    const tabs = await mountSettled(Tab, { modelValue: 'b', items });
    for (const label of ['A', 'B', 'C']) await press(tabs, label);
    expect(tabs.emitted('update:modelValue')).toEqual([['a']]);
  });

  it.each([
    ['b', '1', ['B']],
    ['unknown', '0', []],
  ])('with the value %s puts the indicator at %s', async (modelValue, index, selected) => {
    const tabs = await mountSettled(Tab, { modelValue, items });
    expect((tabs.element as HTMLElement).style.getPropertyValue('--active-index')).toBe(index);
    expect(textsOf(tabs, '[aria-selected=true]')).toEqual(selected);
  });
});

describe('right-mouse-menu', () => {
  const items = [
    { key: 'edit', label: 'Edit', disabled: true },
    { key: 'delete', label: 'Delete' },
  ];

  it('selects and closes for an enabled item only', async () => {
    const menu = await mountSettled(RightMouseMenu, { open: true, items });
    click('[role=menuitem][aria-disabled=true]');
    expect(menu.emitted()).toEqual({});
    click('[role=menuitem]:last-child');
    expect(menu.emitted()).toEqual({ select: [[items[1]]], 'update:open': [[false]], close: [[]] });
  });

  const keyboardItems = [
    { key: 'export', label: 'Export' },
    { key: 'edit', label: 'Edit', disabled: true },
    { key: 'delete', label: 'Delete' },
  ];

  it.each([
    [[], 'Export'],
    [['ArrowDown'], 'Edit'],
    [['ArrowDown', 'ArrowDown', 'ArrowDown'], 'Export'],
    [['ArrowUp'], 'Delete'],
    [['End', 'ArrowUp'], 'Edit'],
    [['End', 'Home'], 'Export'],
  ])('opens on its first item; %j then marks %s', async (keys, focused) => {
    openerButton();
    const menu = await mountSettled(RightMouseMenu, { open: true, items: keyboardItems });
    for (const name of keys) expect(key(name).defaultPrevented).toBe(true);
    expect(focusedText()).toBe(focused);
    expect(menu.emitted()).toEqual({});
  });

  it.each([
    [['Enter'], [keyboardItems[0]]],
    [['End', 'Space'], [keyboardItems[2]]],
    [['ArrowDown', 'Enter'], undefined],
    [['Escape'], undefined],
    [['Tab'], undefined],
    [['ArrowDown', 'Tab', 'shift'], undefined],
  ])('after %j chooses %j and gives the focus back to its button', async (keys, chosen) => {
    const button = openerButton();
    const menu = await mountSettled(RightMouseMenu, { open: true, items: keyboardItems });
    const shift = keys.includes('shift');
    for (const name of keys.filter((one) => one !== 'shift')) key(name, { shift });
    expect(menu.emitted('select')).toEqual(chosen?.map((item) => [item]));
    // A disabled item keeps the menu open.
    const closed = !keys.includes('ArrowDown') || keys.includes('Tab');
    expect(menu.emitted('close')).toEqual(closed ? [[]] : undefined);
    expect(document.activeElement).toBe(closed ? button : document.querySelector('[aria-disabled]'));
  });

  it('keeps the key that chooses from whatever its choice opens', async () => {
    openerButton();
    const later = vi.fn();
    document.addEventListener('keydown', later);
    await mountSettled(RightMouseMenu, { open: true, items: keyboardItems });
    key('Enter');
    document.removeEventListener('keydown', later);
    expect(later).not.toHaveBeenCalled();
  });

  it('leaves the keys alone while closed', async () => {
    openerButton();
    await mountSettled(RightMouseMenu, { open: false, items: keyboardItems });
    expect(['ArrowDown', 'Enter', 'Escape', 'Tab'].map((name) => key(name).defaultPrevented)).toEqual([
      false,
      false,
      false,
      false,
    ]);
  });

  it.each(['blur', 'resize', 'scroll'])('closes on %s, if open', async (type) => {
    const menu = await mountSettled(RightMouseMenu, { items });
    window.dispatchEvent(new Event(type));
    await menu.setProps({ open: true });
    window.dispatchEvent(new Event(type));
    expect(menu.emitted('close')).toHaveLength(1);
  });
});

describe('confirm-modal', () => {
  it.each([
    [{}, '.confirm-modal__mask', ['cancel', 'update:open', 'close']],
    [{ closeOnMask: false }, '.confirm-modal__mask', []],
    [{}, '.confirm-modal__btn', ['cancel', 'update:open', 'close']],
    [{ showCancel: false }, '.confirm-modal__btn', ['confirm', 'update:open', 'close']],
  ])('with %j answers a click on the first %s with %j', async (props, selector, events) => {
    const modal = await mountSettled(ConfirmModal, { open: true, ...props });
    click(selector);
    expect(Object.keys(modal.emitted())).toEqual(events);
  });

  it.each([
    [{}, 'Cancel'],
    [{ showCancel: false }, 'OK'],
  ])('with %j takes the focus on %s, keeps Tab inside and gives the focus back', async (props, first) => {
    const opener = openerButton();
    const modal = await mountSettled(ConfirmModal, { open: true, cancelText: 'Cancel', confirmText: 'OK', ...props });
    expect(focusedText()).toBe(first);
    const order = [];
    // Out of the first control backwards, then out of the last one forwards.
    for (const shift of [true, false]) {
      key('Tab', { shift });
      order.push(focusedText());
    }
    expect(order).toEqual(first === 'Cancel' ? ['OK', 'Cancel'] : ['OK', 'OK']);
    await modal.setProps({ open: false });
    await flushPromises();
    expect(document.activeElement).toBe(opener);
  });

  it.each([
    ['Enter on the cancel button focused at open', null, 'Enter', 'cancel'],
    ['Enter on the confirm button', '.confirm-modal__btn--confirm', 'Enter', 'confirm'],
    ['Enter from outside the dialog', 'body', 'Enter', 'confirm'],
    ['Escape', null, 'Escape', 'cancel'],
  ])('answers %s', async (_, focused, name, answer) => {
    const modal = await mountSettled(ConfirmModal, { open: true });
    if (focused) document.querySelector<HTMLElement>(focused)!.focus();
    key(name);
    expect(Object.keys(modal.emitted())).toEqual([answer, 'update:open', 'close']);
  });

  it('stops the page from scrolling until it is closed or removed', async () => {
    const modal = await mountSettled(ConfirmModal, { open: true });
    expect(document.body.style.overflow).toBe('hidden');
    await modal.setProps({ open: false });
    expect(document.body.style.overflow).toBe('');
    await modal.setProps({ open: true });
    modal.unmount();
    expect(document.body.style.overflow).toBe('');
  });
});

describe('the modal focus', () => {
  /** A dialog of three fields; `inner` stands for a menu open inside it. */
  const Dialog = defineComponent({
    props: { initial: { type: String, default: '' } },
    emits: ['close'],
    setup(props, { emit }) {
      const root = useTemplateRef<HTMLElement>('root');
      const inner = ref(true);
      useModalFocus(root, {
        initial: () => (props.initial ? root.value?.querySelector<HTMLElement>(props.initial) : null),
        close: () => emit('close'),
        closeInner: () => inner.value && !(inner.value = false),
      });
      return () =>
        h('div', { ref: 'root', role: 'dialog' }, [
          h('input', { 'aria-label': 'first' }),
          h('input', { 'aria-label': 'skipped', tabindex: -1 }),
          h('button', { disabled: true }, 'off'),
          h('input', { 'aria-label': 'middle' }),
          h('button', { 'aria-label': 'last' }, 'last'),
        ]);
    },
  });
  const focusedLabel = () => document.activeElement?.getAttribute('aria-label');

  it.each([
    ['', 'first'],
    ['[aria-label=middle]', 'middle'],
  ])('with the initial control %j takes the focus on %s and gives it back once removed', async (initial, focused) => {
    const opener = openerButton();
    const dialog = mount(Dialog, { props: { initial }, attachTo: document.body });
    await flushPromises();
    expect(focusedLabel()).toBe(focused);
    dialog.unmount();
    expect(document.activeElement).toBe(opener);
  });

  it.each([
    ['last', false, 'first'],
    ['first', true, 'last'],
    ['middle', false, 'middle'],
    [null, false, 'first'],
    [null, true, 'last'],
  ])('Tab from %s (Shift %s) goes to %s, never out of the dialog', async (from, shift, to) => {
    const outside = openerButton();
    mount(Dialog, { attachTo: document.body });
    await flushPromises();
    (from ? document.querySelector<HTMLElement>(`[aria-label=${from}]`)! : outside).focus();
    const event = key('Tab', { shift });
    // Between the ends the browser moves the focus itself.
    expect(event.defaultPrevented).toBe(from !== 'middle');
    expect(focusedLabel()).toBe(from === 'middle' ? 'middle' : to);
  });

  it('closes an inner menu on the first Escape and the dialog on the second', async () => {
    const dialog = mount(Dialog, { attachTo: document.body });
    await flushPromises();
    key('Escape');
    expect(dialog.emitted('close')).toBeUndefined();
    key('Escape');
    expect(dialog.emitted('close')).toHaveLength(1);
  });

  it('answers only in the dialog shown last', async () => {
    const below = mount(Dialog, { attachTo: document.body });
    await flushPromises();
    const above = mount(Dialog, { attachTo: document.body });
    await flushPromises();
    for (let press = 0; press < 2; press++) key('Escape');
    expect([below.emitted('close'), above.emitted('close')]).toEqual([undefined, [[]]]);
    above.unmount();
    for (let press = 0; press < 2; press++) key('Escape');
    expect(below.emitted('close')).toHaveLength(1);
  });
});

describe('the row menu', () => {
  const rows = [{ name: 'a' }, { name: 'b' }];

  function rowMenu(ready = true) {
    const commands = { export: vi.fn(), delete: vi.fn() };
    const released = vi.fn();
    const menu = useRowMenu<{ name: string }>({ commands, confirmed: ['delete'], ready: () => ready, released });
    const button = openerButton();
    /** The event as the row's button hands it over. */
    const onButton = <E extends Event>(event: E) => Object.defineProperty(event, 'currentTarget', { value: button });
    const click = (row: { name: string }) => menu.open(row, onButton(new MouseEvent('click')));
    return { commands, released, menu, button, onButton, click };
  }

  it.each([
    ['ArrowDown', true],
    ['Enter', false],
    ['a', false],
  ])('%s on the button opens the menu: %s', (name, opens) => {
    const { menu, button, onButton } = rowMenu();
    button.blur();
    const event = onButton(new KeyboardEvent('keydown', { key: name, cancelable: true }));
    menu.onButtonKeydown(rows[1]!, event);
    expect([menu.state.open, menu.isOpenFor(rows[1]!), menu.isOpenFor(rows[0]!)]).toEqual([opens, opens, false]);
    expect([event.defaultPrevented, document.activeElement === button]).toEqual([opens, opens]);
  });

  it('runs a plain item at once, and a confirmed one only once confirmed', () => {
    const { commands, released, menu, click } = rowMenu();
    click(rows[0]!);
    menu.choose({ key: 'export', label: 'Export' });
    menu.onClosed();
    expect(commands.export).toHaveBeenCalledWith(rows[0]);
    expect(released).toHaveBeenLastCalledWith(false);

    for (const answer of ['cancel', 'confirm'] as const) {
      click(rows[1]!);
      menu.choose({ key: 'delete', label: 'Delete' });
      menu.onClosed();
      expect([menu.state.confirming, menu.state.row]).toEqual(['delete', rows[1]]);
      expect(commands.delete).not.toHaveBeenCalled();
      menu[answer]();
      expect(released).toHaveBeenLastCalledWith(answer === 'confirm');
      expect([menu.state.confirming, menu.state.row, menu.state.asked]).toEqual(['', null, rows[1]]);
    }
    expect(commands.delete.mock.calls).toEqual([[rows[1]]]);
  });

  it('gives the focus back to the button that its running command disabled', async () => {
    const { commands, menu, button, click } = rowMenu();
    let done!: () => void;
    commands.export.mockImplementation(() => {
      button.blur();
      button.disabled = true;
      return new Promise<void>((resolve) => (done = resolve));
    });
    click(rows[0]!);
    menu.choose({ key: 'export', label: 'Export' });
    expect(document.activeElement).toBe(document.body);
    button.disabled = false;
    done();
    await flushPromises();
    expect(document.activeElement).toBe(button);
  });

  it('neither opens nor runs while another change is running', () => {
    const { commands, menu, click } = rowMenu(false);
    click(rows[0]!);
    expect(menu.state.open).toBe(false);
    Object.assign(menu.state, { open: true, row: rows[0] });
    menu.choose({ key: 'export', label: 'Export' });
    expect(commands.export).not.toHaveBeenCalled();
  });
});

describe('the focus keeper', () => {
  /** A view of rows, each with its button, and the add button under them. */
  const View = defineComponent({
    props: {
      rows: { type: Array as PropType<string[]>, default: () => ['a', 'b', 'c'] },
      off: { type: Array as PropType<string[]>, default: () => [] },
    },
    setup(props) {
      const add = useTemplateRef<HTMLElement>('add');
      useFocusKeeper(useTemplateRef('root'), { rows: '.row', fallback: () => add.value });
      return () =>
        h('section', { ref: 'root', 'aria-label': 'view' }, [
          ...props.rows.map((name) =>
            h('div', { key: name, class: 'row', tabindex: 0, 'aria-label': name }, [
              h('button', { 'aria-label': `more ${name}`, disabled: props.off.includes(`more ${name}`) }),
            ]),
          ),
          h('button', { ref: 'add', 'aria-label': 'add', disabled: props.off.includes('add') }),
        ]);
    },
  });
  const focusedLabel = () => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.tagName;
  type Change = { rows?: string[]; off?: string[] };

  it.each<[string, string, Change, string, Change?, string?]>([
    ['a removed row gives the focus to the next', 'b', { rows: ['a', 'c'] }, 'c'],
    ['the last row, removed, to the one before', 'c', { rows: ['a', 'b'] }, 'b'],
    ['the only row, removed, to the add button', 'a', { rows: [] }, 'add'],
    ["a removed row's button to the next row", 'more b', { rows: ['a', 'c'] }, 'c'],
    ['a disabled button to its row, until it is enabled', 'more b', { off: ['more b'] }, 'b', { off: [] }, 'more b'],
    ['the disabled add button to the last row, until enabled', 'add', { off: ['add'] }, 'c', { off: [] }, 'add'],
    ['the disabled add button of no rows to the view', 'add', { rows: [], off: ['add'] }, 'view', { off: [] }, 'add'],
    ['the view, until a row comes', 'add', { rows: [], off: ['add'] }, 'view', { rows: ['d'] }, 'd'],
  ])('%s', async (_, from, change, to, after, back) => {
    const view = mount(View, { attachTo: document.body });
    await flushPromises();
    document.querySelector<HTMLElement>(`[aria-label="${from}"]`)!.focus();
    await view.setProps(change);
    await flushPromises();
    expect(focusedLabel()).toBe(to);
    if (!after) return;
    await view.setProps(after);
    await flushPromises();
    expect(focusedLabel()).toBe(back);
  });

  it('leaves the focus where the user put it: with the pointer, or on another row meanwhile', async () => {
    const view = mount(View, { attachTo: document.body });
    await flushPromises();
    document.querySelector<HTMLElement>('[aria-label="more b"]')!.focus();
    await view.setProps({ off: ['more b'] });
    await flushPromises();
    document.querySelector<HTMLElement>('[aria-label=a]')!.focus();
    await view.setProps({ off: [] });
    await flushPromises();
    expect(focusedLabel()).toBe('a');
    document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    await view.setProps({ rows: ['b', 'c'] });
    await flushPromises();
    expect(document.activeElement).toBe(document.body);
  });
});

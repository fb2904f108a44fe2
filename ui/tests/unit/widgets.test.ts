import { describe, expect, it } from 'vitest';
import ConfirmModal from '@/widgets/confirm-modal.vue';
import RightMouseMenu from '@/widgets/right-mouse-menu.vue';
import Tab from '@/widgets/tab.vue';
import { mountSettled, press, textsOf } from '../support/components';

const click = (selector: string) => document.querySelector<HTMLElement>(selector)!.click();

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

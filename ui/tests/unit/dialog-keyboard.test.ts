// The dashboard's dialogs from the keyboard: the focus on open, Tab kept inside, Escape, the focus given back.
import { flushPromises, mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import type { Component } from 'vue';
import AddConda from '@/environments/add_conda.vue';
import AddPackages from '@/environments/add_packages.vue';
import AddProject from '@/projects/add_project.vue';
import AddCondaTemplate from '@/templates/add_conda_template.vue';
import { tabStops } from '@/widgets/use-modal-focus';
import { installFakeHost } from '../support/fake-host';

const tab = (shiftKey = false) => {
  const event = new KeyboardEvent('keydown', { code: 'Tab', shiftKey, bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(event);
};
const escape = () =>
  (document.activeElement ?? document.body).dispatchEvent(
    new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }),
  );
const describeFocus = () => {
  const focused = document.activeElement as HTMLElement;
  return focused.getAttribute('aria-label') || focused.getAttribute('placeholder') || focused.textContent?.trim();
};

describe.each<[string, Component, object, string]>([
  ['create environment', AddConda, { volumeName: '/media/geo' }, 'e.g. geo_data'],
  ['add packages', AddPackages, { volumeName: '/media/geo', envName: 'geo' }, 'Type at least 3 characters to search'],
  ['template', AddCondaTemplate, { volumeName: '/media/geo' }, 'e.g. my_stack'],
  ['create project', AddProject, { accountEmail: 'me@example.org' }, 'e.g. My GEE Project'],
])('the %s dialog', (_, dialog, props, first) => {
  async function open() {
    installFakeHost({ detect_billing_accounts_cmd: () => ({ billingAccounts: [] }) });
    const opener = document.body.appendChild(document.createElement('button'));
    opener.focus();
    const wrapper = mount(dialog, { props: { language: 'en-US', ...props }, attachTo: document.body });
    await flushPromises();
    const stops = tabStops(wrapper.element as HTMLElement);
    return { wrapper, opener, stops };
  }

  it(`takes the focus on ${first} and gives it back once closed`, async () => {
    const { wrapper, opener } = await open();
    expect(describeFocus()).toBe(first);
    wrapper.unmount();
    expect(document.activeElement).toBe(opener);
  });

  it('keeps Tab and Shift+Tab among its own controls', async () => {
    const { stops } = await open();
    expect(stops.length).toBeGreaterThan(1);
    stops.at(-1)!.focus();
    tab();
    expect(document.activeElement).toBe(stops[0]);
    tab(true);
    expect(document.activeElement).toBe(stops.at(-1));
  });

  it('closes on Escape', async () => {
    const { wrapper } = await open();
    escape();
    expect(wrapper.emitted('close')).toHaveLength(1);
  });
});

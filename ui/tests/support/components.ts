import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { defineComponent, h, type Component, type DefineComponent } from 'vue';

/** Mounts into the document and lets start-up work finish. */
export async function mountSettled(component: Component, props: Record<string, unknown> = {}): Promise<VueWrapper> {
  const wrapper = mount(component, { props, attachTo: document.body });
  await flushPromises();
  return wrapper;
}

/** Stands for a hosted component: takes the named properties and exposes what it is given. */
export function standIn(props: string[] = [], exposed: object = {}): Component {
  return defineComponent({
    props: ['language', ...props],
    inheritAttrs: false,
    setup(_, { expose }) {
      expose(exposed);
      return () => h('div');
    },
  });
}

export function child(parent: VueWrapper, component: Component | undefined): VueWrapper<any> {
  return parent.findComponent(component as DefineComponent);
}

export async function emitFrom(parent: VueWrapper, component: Component | undefined, event: string, payload?: unknown) {
  child(parent, component).vm.$emit(event, payload);
  await flushPromises();
}

/** Clicks the button with this text or accessible name. */
export async function press(parent: VueWrapper, name: string): Promise<void> {
  const button = parent.findAll('button').find((one) => [one.text(), one.attributes('aria-label')].includes(name));
  if (!button) throw new Error(`No button named ${name}`);
  await button.trigger('click');
  await flushPromises();
}

export const textsOf = (parent: VueWrapper, selector: string) => parent.findAll(selector).map((one) => one.text());

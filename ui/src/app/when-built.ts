import { watch, type Ref } from 'vue';

/** The component behind a template ref once it is built, which may wait for its code. */
export function whenBuilt<Built>(component: Readonly<Ref<Built | null>>): Promise<Built> {
  if (component.value) return Promise.resolve(component.value);
  return new Promise((resolve) => {
    const stop = watch(component, (built) => {
      if (!built) return;
      stop();
      resolve(built);
    });
  });
}

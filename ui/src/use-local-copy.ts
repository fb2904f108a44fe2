import { ref, watch, type Ref } from 'vue';

/** A value that a component changes by itself, and that each new non-empty value of a property replaces. */
export function useLocalCopy(property: () => string | null | undefined, fallback: string): Ref<string> {
  const local = ref(property() || fallback);
  watch(property, (value) => {
    if (value) local.value = value;
  });
  return local;
}

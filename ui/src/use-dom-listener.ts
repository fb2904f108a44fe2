import { onBeforeUnmount, onMounted } from 'vue';

/** Listens on the document or the window while the component is mounted. */
export function useDomListener<Type extends keyof WindowEventMap>(
  target: Document | Window,
  type: Type,
  listener: (event: WindowEventMap[Type]) => void,
  options?: { capture: boolean },
): void {
  onMounted(() => target.addEventListener(type, listener as EventListener, options));
  onBeforeUnmount(() => target.removeEventListener(type, listener as EventListener, options));
}

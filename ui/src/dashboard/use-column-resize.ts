import { onBeforeUnmount, ref } from 'vue';

interface ColumnResize {
  /** Called when a drag begins; returns what to do with the horizontal distance moved since. */
  begin(): (distance: number) => void;
  onResizing(resizing: boolean): void;
}

/** Dragging a pane's edge. Meanwhile the whole page shows the resize cursor and no text can be selected. */
export function useColumnResize({ begin, onResizing }: ColumnResize) {
  const dragging = ref(false);
  let listeners: AbortController | undefined;

  function setDragging(on: boolean): void {
    dragging.value = on;
    document.body.classList.toggle('column-resizing', on);
    onResizing(on);
  }

  function stop(): void {
    listeners?.abort();
    if (dragging.value) setDragging(false);
  }

  function start({ clientX: startX }: MouseEvent): void {
    stop();
    const move = begin();
    const { signal } = (listeners = new AbortController());
    document.addEventListener('mousemove', ({ clientX }) => move(clientX - startX), { signal });
    document.addEventListener('mouseup', stop, { signal });
    setDragging(true);
  }

  onBeforeUnmount(stop);
  return { dragging, start };
}

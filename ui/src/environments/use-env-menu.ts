// The more-menu of a private row and the delete confirmation it leads to.
import { reactive } from 'vue';
import type { MenuItem } from '@/widgets/types';
import type { EnvRow } from './env-rows';
import type { EnvState } from './env-state';

export function useEnvMenu(
  state: EnvState,
  run: { delete: (row: EnvRow | null) => unknown; export: (row: EnvRow | null) => unknown },
) {
  const menu = reactive({
    open: false,
    x: 0,
    y: 0,
    row: null as EnvRow | null,
    confirmOpen: false,
    confirmPending: false,
  });
  const changeRunning = () => Boolean(state.deletingKey || state.activatingKey || state.exportingKey);

  function open(row: EnvRow, event: MouseEvent): void {
    if (changeRunning()) return;
    const button = event.currentTarget as HTMLElement | null;
    const box = button?.getBoundingClientRect();
    Object.assign(menu, {
      open: true,
      row,
      x: box && box.width ? box.right : event.clientX,
      y: box && box.height ? box.bottom + 4 : event.clientY,
    });
    Object.assign(state, { pendingRow: row, actionError: '', exportError: '' });
  }

  function close(): void {
    menu.open = false;
  }

  function choose(item: MenuItem): void {
    if (state.activatingKey || state.exportingKey) return;
    if (item.key === 'export') void run.export(menu.row);
    if (item.key === 'delete') Object.assign(menu, { confirmPending: true, confirmOpen: true });
  }

  function onClosed(): void {
    menu.open = false;
    if (!menu.confirmPending && !menu.confirmOpen && !state.deletingKey) state.pendingRow = null;
  }

  function confirmDelete(): void {
    Object.assign(menu, { confirmOpen: false, confirmPending: false });
    void run.delete(state.pendingRow);
  }

  function cancelDelete(): void {
    Object.assign(menu, { confirmOpen: false, confirmPending: false });
    state.pendingRow = null;
  }

  return { state: menu, open, close, choose, onClosed, confirmDelete, cancelDelete };
}

import { readonly, ref } from 'vue';

export interface ErrorToastRecord {
  id: number;
  source: string;
  code: string;
  message: string;
  stack?: string;
  at: number;
}

const current = ref<ErrorToastRecord | null>(null);
let suppressed = false;
let lastId = 0;

/** The failure that this window's toast stands for; none while the toast is hidden or suppressed. */
export const errorToast = readonly(current);

export function showErrorToast({ source, code, message, stack }: Partial<ErrorToastRecord>): void {
  if (suppressed) return;
  current.value = {
    id: ++lastId,
    source: source || 'unknown',
    code: code || 'FRONTEND_RUNTIME_ERROR',
    message: message || 'UNKNOWN_ERROR',
    stack,
    at: Date.now(),
  };
}

export function dismissErrorToast(): void {
  current.value = null;
}

export function setErrorToastSuppressed(on: boolean): void {
  suppressed = on;
  if (on) dismissErrorToast();
}

import { backendApi } from '@/bridge/backend-api';
import { showErrorToast } from './toast-store';

export interface UiErrorReport {
  source?: 'vue' | 'window' | 'unhandledrejection' | 'invoke' | 'manual';
  code?: string;
  message: string;
  stack?: string;
  url?: string;
  line?: number;
  col?: number;
}

const duplicateWindowMs = 800;
let lastAccepted: { key: string; at: number } | undefined;

/** True for a repeat of the last accepted report within its window; any other report becomes the last accepted. */
export function isDuplicateReport(key: string): boolean {
  const now = Date.now();
  if (lastAccepted?.key === key && now - lastAccepted.at < duplicateWindowMs) return true;
  lastAccepted = { key, at: now };
  return false;
}

/** Sends a failure to the backend's log and, unless told otherwise, shows the error toast. Never fails. */
export async function reportUiError(report: UiErrorReport, { toast = true } = {}): Promise<void> {
  const { source = 'manual', code, message, stack, url, line, col } = report;
  if (isDuplicateReport(`${source}|${message}`)) return;
  if (toast) showErrorToast({ source, code, message, stack });
  // Not through `callBackend`, which would report a failed report again.
  try {
    const outcome = await backendApi.reportFrontendError({
      source,
      message,
      stack: stack ?? null,
      url: url ?? null,
      line: line ?? null,
      col: col ?? null,
    });
    if (outcome.status === 'error') throw outcome.error;
  } catch (error) {
    console.error('[report_frontend_error] 上报失败:', error);
  }
}

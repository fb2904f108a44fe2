import { enableAutoUnmount } from '@vue/test-utils';
import { afterEach, beforeEach, vi } from 'vitest';
import { setErrorToastSuppressed } from '@/errors/toast-store';
import { isDuplicateReport } from '@/errors/report';
import { hosted, type Hosted } from '@/hosted';

beforeEach(() => {
  // Tests say themselves what the frame hosts.
  for (const name of Object.keys(hosted)) delete hosted[name as keyof Hosted];
  for (const level of ['error', 'warn'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  delete window.__ORBIQUILL_TRANSPORT__;
  document.documentElement.removeAttribute('data-theme');
  setErrorToastSuppressed(true);
  setErrorToastSuppressed(false);
  isDuplicateReport('end of test');
});

// Registered last so that it runs first, while the host is still there.
enableAutoUnmount(afterEach);

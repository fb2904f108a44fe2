import { findTransport } from './shell/transport';

/** The host's platform ("linux"); none in the browser preview. */
export function hostPlatform(): string | undefined {
  return findTransport()?.platform;
}

/** True on the hosts whose windows are frameless and whose backend detects GPUs. */
export function isPcHost(): boolean {
  const platform = hostPlatform();
  return platform === 'linux' || platform === 'windows';
}

export function usesCustomWindowControls(): boolean {
  return isPcHost();
}

/** Options of a window that the interface creates: where it draws the controls itself, there is no native frame. */
export function windowsWindowOptions(): { decorations?: boolean } {
  return usesCustomWindowControls() ? { decorations: false } : {};
}

/**
 * Puts the host's platform into the document's `data-os`, by which the stylesheet picks fonts, and marks with
 * `data-backdrop="flat"` a host that draws no blur behind the dialogs, whose masks then dim more.
 */
export function markWindowsDocument(): void {
  const transport = findTransport();
  const root = document.documentElement;
  if (transport?.platform) root.setAttribute('data-os', transport.platform);
  else root.removeAttribute('data-os');
  if (transport?.drawsBackdropBlur === false) root.setAttribute('data-backdrop', 'flat');
  else root.removeAttribute('data-backdrop');
}

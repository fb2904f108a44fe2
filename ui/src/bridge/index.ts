// The only road from a component to the backend and to the shell.
export { backendApi } from './backend-api';
export { callBackend } from './call-backend';
export type { DiskInfo, GpuInfo } from '@/bindings/commands';
export { isPcHost, markWindowsDocument, usesCustomWindowControls, windowsWindowOptions } from './platform';
export { emit, subscribe, type Unsubscribe } from './shell/events';
export { attachConsole } from './shell/log';
export {
  checkForUpdate,
  isPermissionGranted,
  openUrl,
  requestPermission,
  restartApp,
  Update,
  type DownloadEvent,
} from './shell/plugins';
export { isDesktopHost, type InvokeOutcome } from './shell/transport';
export { createWindow, currentMonitor, currentWindow, findWindow, primaryMonitor, ShellWindow } from './shell/windows';
export { useEventSubscription, useShellEvent, useSubscription } from './use-subscription';

import {
  createWindow,
  currentMonitor,
  findWindow,
  isDesktopHost,
  primaryMonitor,
  windowsWindowOptions,
  type ShellWindow,
} from '@/bridge';
import { clamp } from '@/values';

export const settingsWindowLabel = 'settings';

async function logicalScreenSize() {
  const monitor = await currentMonitor()
    .then((current) => current ?? primaryMonitor())
    .catch(() => null);
  if (!monitor) return { width: 1440, height: 900 };
  return { width: monitor.size.width / monitor.scaleFactor, height: monitor.size.height / monitor.scaleFactor };
}

export async function settingsWindowSize() {
  const screen = await logicalScreenSize();
  const [minWidth, minHeight] = [480, 520];
  const width = Math.round(clamp(screen.width - 64, minWidth, 600));
  const height = Math.round(clamp(screen.height - 96, minHeight, 700));
  return { width, height, minWidth, minHeight };
}

export async function settingsWindowExists(): Promise<boolean> {
  return isDesktopHost() && (await findWindow(settingsWindowLabel)) !== null;
}

async function bringForward(window: ShellWindow): Promise<void> {
  await window.unminimize().catch(() => {});
  try {
    await window.show();
    await window.setFocus();
  } catch (error) {
    console.warn('[settings-window] focus failed:', error);
  }
}

/** Creates the one settings window, or brings it forward; nothing outside the shell. */
export async function openSettingsWindow(): Promise<ShellWindow | null> {
  if (!isDesktopHost()) return null;
  const existing = await findWindow(settingsWindowLabel);
  if (existing) {
    await bringForward(existing);
    return existing;
  }
  return createWindow(settingsWindowLabel, {
    url: '/',
    title: 'Settings',
    ...(await settingsWindowSize()),
    resizable: true,
    center: true,
    focus: true,
    visible: true,
    ...windowsWindowOptions(),
  }).catch((error) => Promise.reject(error || 'Failed to create settings window'));
}

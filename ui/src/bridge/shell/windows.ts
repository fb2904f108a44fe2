import { subscribe, type Unsubscribe } from './events';
import { findTransport, invoke } from './transport';

export interface Size {
  width: number;
  height: number;
}

/** Sizes are physical pixels. */
export interface Monitor {
  size: Size;
  scaleFactor: number;
}

/** Sizes are logical pixels. */
export interface WindowOptions extends Size {
  url: string;
  title: string;
  minWidth?: number;
  minHeight?: number;
  center?: boolean;
  resizable?: boolean;
  decorations?: boolean;
  focus?: boolean;
  visible?: boolean;
}

type WindowEvent = 'created' | 'destroyed' | 'resized';

/** A native window, addressed by its label. */
export class ShellWindow {
  constructor(readonly label: string) {}

  minimize = () => this.call('minimize');
  unminimize = () => this.call('unminimize');
  toggleMaximize = () => this.call('toggle_maximize');
  isMaximized = () => this.call<boolean>('is_maximized');
  show = () => this.call('show');
  setFocus = () => this.call('set_focus');
  close = () => this.call('close');
  setMinSize = (value: Size) => this.call('set_min_size', { value });
  setTitle = (value: string) => this.call('set_title', { value });

  on(event: WindowEvent, handler: () => void): Promise<Unsubscribe> {
    return subscribe(`window://${event}`, ({ payload }) => {
      if ((payload as { label?: string } | null)?.label === this.label) handler();
    });
  }

  once(event: WindowEvent, handler: () => void): Promise<Unsubscribe> {
    let fired = false;
    const subscription = this.on(event, () => {
      if (fired) return;
      fired = true;
      void subscription.then((unsubscribe) => unsubscribe());
      handler();
    });
    return subscription;
  }

  private call<T = null>(operation: string, args?: object): Promise<T> {
    return invoke<T>(`plugin:window|${operation}`, { label: this.label, ...args });
  }
}

/** The window that shows this page; "main" outside the shell. */
export function currentWindow(): ShellWindow {
  return new ShellWindow(findTransport()?.windowLabel || 'main');
}

export async function findWindow(label: string): Promise<ShellWindow | null> {
  const labels = await invoke<string[]>('plugin:window|get_all_windows');
  return labels.includes(label) ? new ShellWindow(label) : null;
}

/** Resolves once the window exists. */
export async function createWindow(label: string, options: WindowOptions): Promise<ShellWindow> {
  await invoke('plugin:webview|create_webview_window', { options: { label, ...options } });
  return new ShellWindow(label);
}

export const currentMonitor = () => invoke<Monitor | null>('plugin:window|current_monitor');
export const primaryMonitor = () => invoke<Monitor | null>('plugin:window|primary_monitor');

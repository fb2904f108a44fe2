import { subscribe, type Unsubscribe } from './events';

/** Forwards the backend's log records to the webview's console. */
export function attachConsole(): Promise<Unsubscribe> {
  return subscribe('log://log', ({ payload }) => {
    const { level, message } = payload as { level: string; message: string };
    console[level === 'error' || level === 'warn' || level === 'info' ? level : 'debug'](message);
  });
}

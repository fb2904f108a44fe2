import type { App } from 'vue';
import { describeError, stackOf } from './describe-error';
import { reportUiError } from './report';

function windowErrorMessage({ message, target }: ErrorEvent): string {
  if (message) return message;
  if (!target || !('src' in target)) return 'Unknown window error';
  const { src, href } = target as { src?: string; href?: string };
  return `Resource error: ${src || href || ''}`;
}

/** Reports component errors, uncaught script errors and unhandled rejections for the life of the page. */
export function installGlobalErrorHandlers(app: App): void {
  app.config.errorHandler = (error, _component, info) => {
    const message = describeError(error) + (info ? `\n[vue] ${info}` : '');
    void reportUiError({ source: 'vue', message, stack: stackOf(error), url: location.href });
  };

  const onWindowError = (event: ErrorEvent) => {
    void reportUiError({
      source: 'window',
      message: windowErrorMessage(event),
      stack: stackOf(event.error),
      url: event.filename || location.href,
      line: event.lineno || undefined,
      col: event.colno || undefined,
    });
  };
  // The error of a resource that fails to load does not bubble; only the capture phase sees it.
  window.addEventListener('error', onWindowError, true);

  window.addEventListener('unhandledrejection', ({ reason }) => {
    const message = describeError(reason);
    void reportUiError({ source: 'unhandledrejection', message, stack: stackOf(reason), url: location.href });
  });
}

import { flushPromises } from '@vue/test-utils';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { createApp } from 'vue';
import { describeError } from '@/errors/describe-error';
import ErrorToast from '@/errors/error.vue';
import { installGlobalErrorHandlers } from '@/errors/global-handlers';
import { reportUiError } from '@/errors/report';
import { errorToast, setErrorToastSuppressed } from '@/errors/toast-store';
import { mountSettled } from '../support/components';
import { errorRecord, failWith, installFakeHost } from '../support/fake-host';

const exception = (stack?: string) => Object.assign(new TypeError('boom'), { stack });
const circular = (object: object) => Object.assign(object, { self: object });

it.each([
  ['null', null, 'null'],
  ['undefined', undefined, 'undefined'],
  ['a string', 'plain', 'plain'],
  ['a number', 42, '42'],
  ['an exception', exception('at f'), 'TypeError: boom\nat f'],
  ['an exception without a stack', exception(), 'TypeError: boom'],
  ['an error record', errorRecord('IO_EXCEPTION', '读取失败'), '[IO_EXCEPTION] 读取失败'],
  ['a record without a message', { code: 'X' }, '[X] {"code":"X"}'],
  ['a record without a code', { message: 'only' }, 'only'],
  ['another object', { a: [1] }, '{"a":[1]}'],
  ['an unserialisable object', circular({}), '[object Object]'],
  ['one without a prototype', circular(Object.create(null)), '[object Object]'],
  ['an unserialisable record', circular({ code: 'X' }), '[X] [object Object]'],
])('describeError describes %s', (_, error, text) => {
  expect(describeError(error)).toBe(text);
});

describe('reportUiError', () => {
  it('sends absent fields as null, and no code', async () => {
    const host = installFakeHost();
    await reportUiError({ message: 'm', code: 'MINE' });
    expect(host.argsOf('report_frontend_error')).toEqual([
      { payload: { source: 'manual', message: 'm', stack: null, url: null, line: null, col: null } },
    ]);
    expect(errorToast.value).toMatchObject({ code: 'MINE', message: 'm' });
  });

  it('drops repeats for 800 ms after the last accepted report', async () => {
    vi.useFakeTimers({ now: 0 });
    const accepted: number[] = [];
    installFakeHost({ report_frontend_error: () => accepted.push(Date.now()) });
    for (const at of [0, 0, 500, 799, 800, 1500, 1600]) {
      vi.setSystemTime(at);
      await reportUiError({ message: 'again' });
    }
    expect(accepted).toEqual([0, 800, 1600]);
  });

  it('tells reports apart by source, and remembers only the last', async () => {
    const host = installFakeHost();
    for (const source of ['window', 'unhandledrejection', 'window'] as const)
      await reportUiError({ source, message: 'm' });
    expect(host.argsOf('report_frontend_error')).toHaveLength(3);
  });

  const refusal = errorRecord('IO_EXCEPTION');
  it.each([
    ['there is no host', () => {}, expect.any(Error)],
    ['the backend refuses it', () => installFakeHost({ report_frontend_error: failWith(refusal) }), refusal],
  ])('still shows the toast, and logs, when the report cannot be sent because %s', async (_, setUp, failure) => {
    setUp();
    await reportUiError({ message: 'm' });
    expect(errorToast.value).toMatchObject({ code: 'FRONTEND_RUNTIME_ERROR' });
    expect(console.error).toHaveBeenCalledWith('[report_frontend_error] 上报失败:', failure);
  });

  it('only logs while the toast is suppressed', async () => {
    const host = installFakeHost();
    await reportUiError({ message: 'before' });
    setErrorToastSuppressed(true);
    await reportUiError({ message: 'during' });
    setErrorToastSuppressed(false);
    expect(errorToast.value).toBeNull();
    expect(host.argsOf('report_frontend_error')).toHaveLength(2);
  });
});

describe('the global handlers', () => {
  const app = createApp({});
  beforeAll(() => installGlobalErrorHandlers(app));

  const windowError = (init: ErrorEventInit) => () => window.dispatchEvent(new ErrorEvent('error', init));

  function failToLoadImage(): void {
    const image = document.body.appendChild(Object.assign(new Image(), { src: 'app://ui/a.png' }));
    image.dispatchEvent(new Event('error'));
    image.remove();
  }

  it.each([
    [
      { source: 'vue', message: 'TypeError: boom\nat f\n[vue] render', stack: 'at f', url: location.href },
      () => app.config.errorHandler!(exception('at f'), null, 'render'),
    ],
    [
      { source: 'window', message: 'bad', stack: 'at g', url: 'a.js', line: 3, col: 9 },
      windowError({ message: 'bad', error: exception('at g'), filename: 'a.js', lineno: 3, colno: 9 }),
    ],
    [{ message: 'Unknown window error', url: location.href, line: null, col: null }, windowError({ lineno: 0 })],
    [{ message: 'Resource error: app://ui/a.png' }, failToLoadImage],
    [
      { source: 'unhandledrejection', message: '[X] 失败' },
      () => window.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason: errorRecord('X') })),
    ],
  ])('report %j', (payload, provoke) => {
    const host = installFakeHost();
    provoke();
    expect(host.argsOf('report_frontend_error')).toMatchObject([{ payload }]);
    expect(errorToast.value).not.toBeNull();
  });
});

it.each([
  [() => ({ language: 'fr-FR' }), 'Orbiquill Studio a rencontré un petit contretemps'],
  [() => ({ language: 'de-DE' }), 'Orbiquill Studio 似乎遇到了一个小插曲'],
  [failWith(errorRecord('CONFIG_PARSE_FAILED')), 'Orbiquill Studio 似乎遇到了一个小插曲'],
])('the toast speaks the stored language and keeps the failure to itself (%#)', async (get_settings, title) => {
  installFakeHost({ get_settings });
  await mountSettled(ErrorToast);
  await reportUiError({ message: 'internal detail' });
  await flushPromises();
  expect(document.querySelector('.error-title')?.textContent).toBe(title);
  expect(document.body.textContent).not.toContain('internal detail');
});

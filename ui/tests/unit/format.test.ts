import { expect, it } from 'vitest';
import { formatBytes, formatDate, formatDisplayPath } from '@/format';

it.each<[unknown, string]>([
  ...[0, -5, '12', NaN, Infinity, null].map((value): [unknown, string] => [value, '—']),
  [512, '512 B'],
  [1023.5, '1024 B'],
  [1280, '1.3 KB'],
  [1536, '1.5 KB'],
  [102_348.8, '100.0 KB'],
  [102_400, '100 KB'],
  [1_048_535, '1024 KB'],
  [1_048_576, '1.0 MB'],
  [2 ** 50, '1024 TB'],
])('formatBytes(%o) is %s', (value, text) => {
  expect(formatBytes(value)).toBe(text);
});

it.each([
  [String.raw`\\?\C:\envs\sat`, String.raw`C:\envs\sat`],
  [String.raw`\\?\UNC\lab\share`, String.raw`\\lab\share`],
  [String.raw`\\?\unc\lab`, String.raw`unc\lab`],
  ['/mnt/data/Orbiquill', '/mnt/data/Orbiquill'],
  [null, ''],
  [0, '0'],
])('formatDisplayPath(%j) is %j', (value, text) => {
  expect(formatDisplayPath(value)).toBe(text);
});

// Without an offset, the time is local wherever the test runs.
const moment = '2024-03-05T14:07:09';

it.each([
  ['', {}, '—'],
  [null, {}, '—'],
  ['yesterday', {}, 'yesterday'],
  [moment, { locale: 'en-US' }, '03/05/2024'],
  [moment, { locale: 'zh-CN' }, '2024/03/05'],
  [moment, { locale: 'fr-FR', showTime: true }, '05/03/2024 14:07:09'],
])('formatDate(%j, %j) is %s', (value, options, text) => {
  expect(formatDate(value, options)).toBe(text);
});

// The pure rules of the Environments view and its dialogs.
import { isReactive, reactive } from 'vue';
import { afterEach, describe, expect, it } from 'vitest';
import { classifyEditFailure, classifyImportFailure } from '@/environments/edit-failure';
import { envNameError, isEnvNameValid, sanitizeEnvName } from '@/environments/env-name';
import {
  applyEditResult,
  isActiveRow,
  isPrivateEnv,
  placeholderRow,
  progressPercent,
  raiseFraction,
  rowsOfScan,
  type EnvRow,
} from '@/environments/env-rows';
import { createPayload, templateChoices } from '@/environments/create-form';
import { detectInstalledTorchVariant, detectTorchBuildVariant, needsTorchVariant } from '@/environments/torch-variant';
import { taskIdOf } from '@/values';
import { installFakeHost } from '../support/fake-host';

const sandbox = '/media/geo/Orbiquill/envs/demo/bin/python';

describe('private rows', () => {
  it.each([
    ['a sandbox environment under envs/<name>/', { locationKind: '沙箱', isBase: false, pythonPath: sandbox }, true],
    [
      'a Windows path with backslashes',
      { locationKind: '沙箱', isBase: false, pythonPath: 'D:\\Orbiquill\\envs\\demo\\python.exe' },
      true,
    ],
    ['a base environment', { locationKind: '沙箱', isBase: true, pythonPath: sandbox }, false],
    ['another location kind', { locationKind: 'external', isBase: false, pythonPath: sandbox }, false],
    [
      'a path outside an envs folder',
      { locationKind: '沙箱', isBase: false, pythonPath: '/media/geo/Orbiquill/bin/python' },
      false,
    ],
    [
      'a path that ends in the environment folder',
      { locationKind: '沙箱', isBase: false, pythonPath: '/x/envs/demo' },
      false,
    ],
  ])('%s', (_, env, expected) => {
    expect(isPrivateEnv(env)).toBe(expected);
  });
});

describe('rows of a scan', () => {
  it('take the members as a spread would, but leave package records that are read when first got unread', () => {
    let reads = 0;
    const records = [{ name: 'numpy', version: '2.0' }];
    const env = { name: 'demo', pythonPath: sandbox, locationKind: '沙箱', isBase: false, packageCount: 1 };
    Object.defineProperty(env, 'packages', {
      get: () => (++reads, records),
      enumerable: true,
      configurable: true,
    });
    Object.defineProperty(env, 'hidden', { value: 1, enumerable: false });
    const row = rowsOfScan({ installations: [{ environments: [env] }] } as never)[0]!;

    expect(reads).toBe(0);
    expect(Object.keys(row)).toEqual([
      'name',
      'pythonPath',
      'locationKind',
      'isBase',
      'packageCount',
      'packages',
      'isPrivate',
    ]);
    expect(row.isPrivate).toBe(true);
    expect(row.packages).toBe(records);
    expect(reads).toBe(1);
    expect(isReactive(reactive({ rows: [row] }).rows[0])).toBe(false);
    // The row's own members, unlike the environment's, can be changed.
    row.name = 'renamed';
    expect([row.name, env.name]).toEqual(['renamed', 'demo']);
  });
});

describe('active rows', () => {
  const row = { name: 'demo', pythonPath: sandbox };
  it.each([
    ['the same name inside the prefix', { name: 'demo', prefix: '/media/geo/Orbiquill/envs/demo/' }, row, true],
    ['the same name with no known prefix', { name: 'demo', prefix: null }, row, true],
    [
      'a Windows prefix and path',
      { name: 'demo', prefix: 'D:/Orbiquill/envs/demo/' },
      { name: 'demo', pythonPath: 'D:\\Orbiquill\\envs\\demo\\python.exe' },
      true,
    ],
    [
      'the same name in another installation',
      { name: 'demo', prefix: '/media/geo/Orbiquill/envs/demo' },
      { name: 'demo', pythonPath: '/opt/conda/envs/demo/bin/python' },
      false,
    ],
    [
      'a prefix that only begins like the folder',
      { name: 'demo', prefix: '/media/geo/Orbiquill/envs/dem' },
      row,
      false,
    ],
    ['another name', { name: 'other', prefix: null }, row, false],
    ['no active environment', { name: null, prefix: null }, row, false],
  ])('%s', (_, active, candidate, expected) => {
    expect(isActiveRow(candidate, active)).toBe(expected);
  });
});

it('keeps the order of the installations and their environments', () => {
  const env = (name: string) => ({
    name,
    pythonPath: `/v/Orbiquill/envs/${name}/bin/python`,
    locationKind: '沙箱',
    isBase: false,
  });
  const rows = rowsOfScan({
    installations: [{ environments: [env('b'), env('a')] }, {} as never, { environments: [env('c')] }] as never,
  });
  expect(rows.map(({ name, isPrivate }) => [name, isPrivate])).toEqual([
    ['b', true],
    ['a', true],
    ['c', true],
  ]);
  expect(rowsOfScan(null)).toEqual([]);
});

it('rows stay plain data in reactive state, their package tables unwrapped', () => {
  const pkg = { name: 'numpy', version: '1.26.4' };
  const edited = (rows: EnvRow[]) => applyEditResult(rows, { envName: 'a', packages: ['gdal'] }, null);
  const held = reactive({ rows: [] as EnvRow[] });
  for (const rows of [
    rowsOfScan({ installations: [{ environments: [{ name: 'a', packages: [pkg] }] }] } as never),
    edited(rowsOfScan({ installations: [{ environments: [{ name: 'a', packages: [pkg] }] }] } as never)),
    [placeholderRow('a', '/v/Orbiquill/envs/a/bin/python', '3.11')],
  ]) {
    held.rows = rows;
    expect(isReactive(held.rows[0])).toBe(false);
    expect(isReactive(held.rows[0]!.packages)).toBe(false);
  }
});

describe('environment names', () => {
  it.each([
    ['9 my-env!', '9myenv'],
    ['abcdefghijkl', 'abcdefghij'],
    ['geo_data', 'geo_data'],
    ['数据 env', 'env'],
  ])('typing %j keeps %j', (typed, kept) => {
    expect(sanitizeEnvName(typed)).toBe(kept);
  });

  it.each([
    ['9myenv', true, 'envNameInvalid'],
    ['', false, ''],
    ['', true, 'envNameRequired'],
    ['   ', true, 'envNameRequired'],
    ['_geo1', true, ''],
    ['abcdefghijk', true, 'envNameInvalid'],
  ])('%j, touched %s, shows %j', (name, touched, error) => {
    expect(envNameError(name, touched)).toBe(error);
    expect(isEnvNameValid(name)).toBe(name.trim() !== '' && error === '');
  });
});

describe('PyTorch variants', () => {
  afterEach(() => delete window.__ORBIQUILL_TRANSPORT__);

  it.each([
    ['cu124 in a build', '+cu124', 'cuda'],
    ['cu118 after an underscore', 'py3.11_cu118_0', 'cuda'],
    ['cuda in a name', 'cuda12.1', 'cuda'],
    ['a cpu build', 'py3.11_cpu_0', 'cpu'],
    ['a version without a marker', '2.3.1', null],
    ['a longer run of digits', 'cu12345', null],
    ['nothing', '', null],
  ])('%s', (_, text, variant) => {
    expect(detectTorchBuildVariant(text)).toBe(variant);
  });

  const record = (name: string, build = '', version = '') => ({ name, build, version });
  it.each([
    ['pytorch-cuda, whatever else', [record('pytorch', 'py3.11_cpu_0'), record('pytorch-cuda', '')], 'cuda'],
    ['pytorch-mutex with a cpu build', [record('pytorch-mutex', 'cpu'), record('pytorch', 'py3.11_0')], 'cpu'],
    ['cpuonly', [record('cpuonly')], 'cpu'],
    ['a cu124 build of torch', [record('torch', '', '2.4.0+cu124')], 'cuda'],
    [
      'a later torch record overriding an earlier',
      [record('torch', '', '2.4.0+cu124'), record('pytorch', 'cpu_py311')],
      'cpu',
    ],
    ['no torch at all', [record('numpy', '1.26')], null],
  ])('installed variant: %s', (_, records, variant) => {
    expect(detectInstalledTorchVariant(records)).toBe(variant);
  });

  it('is asked for only on a desktop host and only with pytorch', () => {
    expect(needsTorchVariant(['PyTorch '])).toBe(false);
    installFakeHost();
    expect(needsTorchVariant([' PyTorch'])).toBe(true);
    expect(needsTorchVariant(['torchvision'])).toBe(false);
  });
});

describe('classifyEditFailure', () => {
  it.each([
    ['timeout', 'PackagesNotFoundError: x', 'timeout'],
    ['failed', 'PackagesNotFoundError: the following packages are not available', 'notFound'],
    ['failed', 'UnsatisfiableError: nothing provides libgdal needed by gdal', 'notFound'],
    ['failed', 'UnsatisfiableError: conflicts', 'conflict'],
    ['failed', 'CondaHTTPError: HTTP 503 SERVICE UNAVAILABLE', 'network'],
    ['failed', 'SSLError(MaxRetryError)', 'network'],
    ['failed', '', 'other'],
    ['failed', 'something odd', 'other'],
    [' FAILED ', 'UnsatisfiableError', 'conflict'],
    ['cancelled', 'UnsatisfiableError', null],
    ['finished', '', null],
    ['', 'PackagesNotFoundError', null],
  ])('status %j, message %j gives %j', (status, message, reason) => {
    expect(classifyEditFailure({ status, message })).toBe(reason);
  });
});

describe('import failures', () => {
  it.each([
    ['a code with EXISTS', { code: 'ENV_EXISTS', message: 'x' }, 'duplicate'],
    ['an errorCode with DUPLICATE', { errorCode: 'duplicate_name' }, 'duplicate'],
    ['a message with 已存在', { code: 'CONDA', message: '环境 demo 已存在' }, 'duplicate'],
    ['a Conda field saying already exists', { Conda: 'Environment Already Exists' }, 'duplicate'],
    ['a plain text', 'prefix already exists', 'duplicate'],
    ['any other refusal', { code: 'INVALID_INPUT', message: 'bad header' }, 'failed'],
    ['an Error', new Error('empty environment file'), 'failed'],
  ])('%s', (_, error, kind) => {
    expect(classifyImportFailure(error)).toBe(kind);
  });
});

describe('task progress', () => {
  it('never moves back and ignores what is not a number', () => {
    const steps = [0.4, 0.35, Number.NaN, '0.9', 0.5];
    const fractions = steps.reduce<number[]>((seen, step) => [...seen, raiseFraction(seen.at(-1)!, step)], [0.02]);
    expect(fractions.map(progressPercent)).toEqual([2, 40, 40, 40, 40, 50]);
  });

  it.each([
    [-1, 0],
    [0.004, 0],
    [0.005, 1],
    [1.7, 100],
  ])('shows %s as %s %%', (fraction, percent) => {
    expect(progressPercent(fraction)).toBe(percent);
  });

  it.each([
    [{ taskId: ' a ' }, 'a'],
    [{ task_id: 'b' }, ''],
    [{ taskId: 'a', task_id: 'b' }, 'a'],
    [{}, ''],
    [null, ''],
  ])('reads the task id of %j', (payload, id) => {
    expect(taskIdOf(payload)).toBe(id);
  });
});

describe('applyEditResult', () => {
  const pkg = (name: string) =>
    ({ name, version: '1', build: '', channel: 'conda-forge' }) as EnvRow['packages'][number];
  const rows = [
    { name: 'demo', packages: [pkg('gdal'), pkg('numpy'), pkg('libgdal')], packageCount: 3 },
    { name: 'other', packages: [pkg('numpy')], packageCount: 1 },
  ] as EnvRow[];

  it('removes and adds names of the edited environment only', () => {
    const next = applyEditResult(
      rows,
      { envName: 'demo', packages: [' Rasterio ', 'gdal', ''], removed: ['NUMPY'] },
      null,
    );
    expect(next[0]!.packages.map(({ name }) => name)).toEqual(['gdal', 'libgdal', 'rasterio']);
    expect(next[0]!.packageCount).toBe(3);
    expect(next[0]!.packages[2]).toMatchObject({
      version: '',
      build: '',
      channel: '',
      sizeBytes: 0,
      depends: [],
      requiredBy: [],
    });
    expect(next[1]).toBe(rows[1]);
  });

  it.each([
    ['the job names the environment', { packages: ['xarray'] }, 'demo', ['gdal', 'numpy', 'libgdal', 'xarray']],
    ['no name anywhere changes nothing', { packages: ['xarray'] }, '  ', ['gdal', 'numpy', 'libgdal']],
    ['missing lists count as empty', null, 'demo', ['gdal', 'numpy', 'libgdal']],
  ])('%s', (_, result, jobName, names) => {
    expect(applyEditResult(rows, result, jobName)[0]!.packages.map(({ name }) => name)).toEqual(names);
  });
});

describe('the create request', () => {
  afterEach(() => delete window.__ORBIQUILL_TRANSPORT__);

  it('takes templates with an id, named by their name or id', () => {
    expect(
      templateChoices([
        { id: 7, packages: ['gdal', { name: 'numpy' }, '', { version: '1' }], pythonVersion: '3.12' },
        { name: 'no id' },
        null,
        { id: 'custom-1', name: 'Mine' },
      ]),
    ).toEqual([
      { id: '7', name: '7', pythonVersion: '3.12', packageNames: ['gdal', 'numpy'] },
      { id: 'custom-1', name: 'Mine', pythonVersion: null, packageNames: [] },
    ]);
  });

  it.each([
    ['pytorch on the desktop host sends the variant', true, ['pytorch'], 'cuda', 'cuda'],
    ['a template without pytorch sends none', true, ['gdal'], 'cuda', null],
    ['no variant chosen sends none', true, ['pytorch'], '', null],
    ['the preview never asks', false, ['pytorch'], 'cpu', null],
  ])('%s', (_, onHost, templatePackages, pytorchVariant, sent) => {
    if (onHost) installFakeHost();
    const payload = createPayload(
      { envName: ' geo ', pythonVersion: '3.12', pytorchVariant, templatePackages },
      '/media/geo',
    );
    expect(payload).toEqual({
      volumeName: '/media/geo',
      envName: 'geo',
      pythonVersion: '3.12',
      channels: ['conda-forge'],
      initialPackages: templatePackages,
      pytorchVariant: sent,
    });
  });
});

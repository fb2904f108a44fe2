import { describe, expect, it } from 'vitest';
import {
  finishedSince,
  formatDuration,
  formatEecuSeconds,
  mergeCachedTasks,
  normalizeTaskState,
  shortTaskName,
  taskFailReason,
  taskProgressPercent,
  type DetectGeeTasksResult,
  type GeeTaskSummary,
} from '@/gee-tasks/task-rules';
import { eecuAllowanceHours, eecuGaugeOption, eecuUsedHours, defaultPalette } from '@/right-pane/project-budget';
import { memberRows } from '@/right-pane/project-members';
import { getDashboardPack } from '@/i18n';

describe('task rows', () => {
  it.each([
    [3725, '1h 02m'],
    [65, '1m 05s'],
    [9, '9s'],
    [0, '0s'],
    [-1, '—'],
    [Infinity, '—'],
  ])('%s s lasted %s', (seconds, text) => expect(formatDuration(seconds)).toBe(text));

  it.each([
    [99.5, '99.50 EECU·s'],
    [12.345, '12.35 EECU·s'],
    [100.4, '100 EECU·s'],
    [7, '7 EECU·s'],
    [-1, 'N/A'],
    [null, 'N/A'],
  ])('%s EECU-seconds read %s', (value, text) => expect(formatEecuSeconds(value, 'N/A')).toBe(text));

  it.each([
    [{ progress: 0.456, state: 'RUNNING' }, 46],
    [{ progress: 1.7 }, 100],
    [{ state: 'RUNNING' }, 0],
    [{ done: true }, 100],
    [{}, 0],
  ])('%j shows %s %%', (task, percent) => expect(taskProgressPercent(task)).toBe(percent));

  it('shortens names after 10 characters and falls back to the id', () => {
    expect(shortTaskName({ description: 'Export2024x' })).toBe('Export2024…');
    expect(shortTaskName({ description: 'Export2024' })).toBe('Export2024');
    expect(shortTaskName({ description: ' ', operationId: 'op-1' })).toBe('op-1');
    expect(shortTaskName({})).toBe('—');
  });

  it('gives the failure reason from the message and the code', () => {
    expect(taskFailReason({ errorMessage: ' quota ', errorCode: 3 }, 'N/A')).toBe('quota (3)');
    expect(taskFailReason({ errorCode: 0 }, 'N/A')).toBe('0');
    expect(taskFailReason({}, 'N/A')).toBe('N/A');
  });

  it.each([
    [{ state: 'completed' }, 'SUCCEEDED'],
    [{ stateRaw: 'READY' }, 'PENDING'],
    [{ state: 'CANCEL_REQUESTED' }, 'CANCELLING'],
    [{ done: true, errorCode: 3 }, 'FAILED'],
    [{ done: true }, 'SUCCEEDED'],
    [{ state: 'CANCELLED' }, 'CANCELLED'],
  ])('%j normalises to %s', (task, state) => expect(normalizeTaskState(task)).toBe(state));
});

describe('finish alerts', () => {
  const seen = (state: string) => new Map([['op', state]]);
  const now = (fields: GeeTaskSummary) => [{ operationId: 'op', ...fields }];

  it.each([
    ['RUNNING', { state: 'SUCCEEDED' }, ['success']],
    ['RUNNING', { state: 'COMPLETED' }, ['success']],
    ['PENDING', { state: '', done: true, errorCode: 3 }, ['failed']],
    ['RUNNING', { state: 'CANCELLED' }, []],
    ['SUCCEEDED', { state: 'SUCCEEDED' }, []],
    ['FAILED', { state: 'SUCCEEDED' }, []],
  ])('%s then %j raises %j', (before, task, kinds) => {
    const { finished } = finishedSince(seen(before), now(task), false);
    expect(finished.map(({ kind }) => kind)).toEqual(kinds);
  });

  it('raises nothing while seeding and forgets tasks that left the list', () => {
    expect(finishedSince(seen('RUNNING'), now({ state: 'SUCCEEDED' }), true).finished).toEqual([]);
    const { states } = finishedSince(seen('RUNNING'), [{ operationId: 'other', state: 'RUNNING' }], false);
    expect([...states]).toEqual([['other', 'RUNNING']]);
  });
});

describe('merging the stored tasks', () => {
  const live: DetectGeeTasksResult = {
    tasks: [{ operationId: 'b', state: 'RUNNING', createTime: '2026-01-02T00:00:00Z' }],
    activeCount: 1,
    recommendedPollIntervalMs: 5000,
    persist: { ok: true },
  };

  it('lets a live task replace its copy, sorts newest first and recounts the active ones', () => {
    const merged = mergeCachedTasks(live, [
      { operationId: 'a', state: 'SUCCEEDED', createTime: '2026-01-01T00:00:00Z' },
      { operationId: 'b', state: 'PENDING', createTime: '2026-01-02T00:00:00Z' },
      { operationId: 'c', state: 'RUNNING', createTime: 'not a time' },
    ]);
    expect(merged.tasks.map(({ operationId, state }) => `${operationId}:${state}`)).toEqual([
      'b:RUNNING',
      'a:SUCCEEDED',
      'c:RUNNING',
    ]);
    expect(merged).toMatchObject({ activeCount: 2, recommendedPollIntervalMs: 5000, persist: { ok: true } });
    expect(mergeCachedTasks(live, [])).toBe(live);
  });
});

describe('the budget', () => {
  const texts = {
    unit: 'EECU·h',
    consumed: 'Consumed EECU',
    legend: ['a', 'b', 'c', 'd'] as [string, string, string, string],
  };

  it('sums the positive EECU-seconds as hours, against 150 or 1000 hours', () => {
    const used = eecuUsedHours([
      { batchEecuUsageSeconds: 5400 },
      { batchEecuUsageSeconds: 1800 },
      { batchEecuUsageSeconds: -3 },
      {},
    ]);
    expect(used.toFixed(2)).toBe('2.00');
    expect([
      eecuAllowanceHours(null),
      eecuAllowanceHours({ billingEnabled: false }),
      eecuAllowanceHours({ billingEnabled: true }),
    ]).toEqual([150, 150, 1000]);
    const option = eecuGaugeOption(used, 150, texts, defaultPalette);
    expect(option.series[0]).toMatchObject({
      max: 150,
      data: [{ value: used }],
      detail: { color: defaultPalette.cruise },
    });
  });

  it('stops the pointer at the end of the scale while the text shows the whole figure', () => {
    const option = eecuGaugeOption(200, 150, texts, defaultPalette);
    const gauge = option.series[0] as { data: { value: number }[]; detail: { formatter: () => string; color: string } };
    expect(gauge.data[0]!.value).toBe(150);
    expect(gauge.detail.formatter()).toBe('200.00 EECU·h');
    expect(gauge.detail.color).toBe(defaultPalette.red);
  });
});

describe('project members', () => {
  it('gives one row per role, the name and type on the first only', () => {
    const kinds = getDashboardPack('en-US').gee.memberKinds;
    const rows = memberRows(
      [
        {
          member: 'user:a@x.org',
          principal: 'a@x.org',
          kind: 'user',
          roles: ['roles/earthengine.writer', 'ROLES/viewer'],
        },
        { member: 'deleted:x', kind: 'strange', roles: [] },
      ],
      kinds,
    );
    expect(rows).toEqual([
      {
        key: 'user:a@x.org-roles/earthengine.writer-0',
        principal: 'a@x.org',
        kind: 'User',
        role: 'earthengine.writer',
      },
      { key: 'user:a@x.org-ROLES/viewer-1', principal: '', kind: '', role: 'viewer' },
      { key: 'deleted:x-none-0', principal: 'deleted:x', kind: 'Unknown', role: '—' },
    ]);
  });
});

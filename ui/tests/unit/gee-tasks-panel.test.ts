import { flushPromises } from '@vue/test-utils';
import { describe, expect, it, vi } from 'vitest';
import GeeTask from '@/gee-tasks/gee_task.vue';
import { mountSettled, press, textsOf } from '../support/components';
import { deferred, errorRecord, failWith, installFakeHost, type Handlers } from '../support/fake-host';

const running = { operationId: 'op-1', description: 'Export NDVI 2024', state: 'RUNNING', progress: 0.456 };
const answer = (tasks: object[], extra: object = {}) => ({
  projectId: 'p1',
  scope: 'all',
  tasks,
  activeCount: tasks.filter((task: { state?: string }) => task.state === 'RUNNING').length,
  recommendedPollIntervalMs: tasks.some((task: { state?: string }) => task.state === 'RUNNING') ? 5000 : 0,
  persist: { ok: true, upserted: tasks.length, archived: 0 },
  ...extra,
});

async function mountPanel(handlers: Handlers, projectId = 'p1') {
  localStorage.setItem('orbiquill.system-notification', JSON.stringify({ enabled: true }));
  localStorage.setItem('orbiquill.gee-sounds', JSON.stringify({ enabled: false }));
  const host = installFakeHost({ show_system_notification: () => null, ...handlers });
  const panel = await mountSettled(GeeTask, { language: 'en-US', selectedProject: { projectId } });
  return { host, panel, names: () => textsOf(panel, '.gee-task__name') };
}

describe('the tasks panel', () => {
  it('polls every 5 s while a task runs, announces it once when it succeeds and then stops', async () => {
    vi.useFakeTimers();
    let live = answer([running]);
    let stored: object[] = [];
    const { host, panel, names } = await mountPanel({
      detect_gee_tasks_cmd: () => live,
      list_cached_gee_tasks_cmd: () => ({ tasks: stored }),
    });
    expect(names()).toEqual(['Export NDV…']);
    expect(panel.get('[role="progressbar"]').attributes('aria-valuenow')).toBe('46');
    expect(panel.emitted('task-list-visible')!.at(-1)).toEqual([true]);
    live = answer([{ ...running, state: 'SUCCEEDED', done: true }]);
    stored = live.tasks;
    await vi.advanceTimersByTimeAsync(4900);
    expect(host.argsOf('detect_gee_tasks_cmd')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(100);
    await flushPromises();
    expect(host.argsOf('detect_gee_tasks_cmd')).toEqual([
      { payload: { projectId: 'p1', scope: 'all' } },
      { payload: { projectId: 'p1', scope: 'all' } },
    ]);
    expect(host.argsOf('show_system_notification')).toEqual([
      { title: 'Success!', body: 'Your Export NDVI 2024 task completed successfully!' },
    ]);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(host.argsOf('detect_gee_tasks_cmd')).toHaveLength(2);
    expect(host.argsOf('show_system_notification')).toHaveLength(1);
  });

  it('raises nothing for tasks already finished at the first listing', async () => {
    const { host, panel } = await mountPanel({
      detect_gee_tasks_cmd: () => answer([{ operationId: 'a', state: 'FAILED', errorMessage: 'boom', errorCode: 3 }]),
      list_cached_gee_tasks_cmd: () => ({ tasks: [] }),
    });
    expect(host.argsOf('show_system_notification')).toEqual([]);
    await press(panel, 'Expand details');
    expect(panel.text()).toContain('boom (3)');
    expect(panel.get('.gee-task__badge').classes()).toContain('gee-task__badge--failed');
  });

  it('shows the stored tasks when the live query fails, and the failure without them', async () => {
    const cached = await mountPanel({
      detect_gee_tasks_cmd: failWith(errorRecord('NET')),
      list_cached_gee_tasks_cmd: () => ({ tasks: [{ ...running, state: 'SUCCEEDED' }] }),
    });
    expect(cached.panel.text()).toContain('Network query failed; showing local cache');
    expect(cached.names()).toEqual(['Export NDV…']);
    cached.panel.unmount();

    const none = await mountPanel({
      detect_gee_tasks_cmd: failWith(errorRecord('NET')),
      list_cached_gee_tasks_cmd: () => ({ tasks: [] }),
    });
    expect(none.panel.get('[role="alert"]').text()).toBe('Failed to query tasks. Please try again.');
    expect(none.panel.emitted('task-list-visible')!.at(-1)).toEqual([false]);
  });

  it('keeps the rows and shows the error above them after a failed refresh', async () => {
    let fail = false;
    const { panel, names } = await mountPanel({
      detect_gee_tasks_cmd: () =>
        fail ? failWith(errorRecord('NET'))() : answer([{ operationId: 'a', state: 'SUCCEEDED' }]),
      list_cached_gee_tasks_cmd: () => (fail ? { tasks: [] } : { tasks: [{ operationId: 'a', state: 'SUCCEEDED' }] }),
    });
    fail = true;
    await press(panel, 'Refresh tasks');
    expect(names()).toEqual(['a']);
    expect(panel.get('[role="alert"]').text()).toBe('Failed to query tasks. Please try again.');
  });

  it('says when the stored copy holds fewer tasks than the live list', async () => {
    const { panel } = await mountPanel({
      detect_gee_tasks_cmd: () =>
        answer([
          { operationId: 'a', state: 'SUCCEEDED' },
          { operationId: 'b', state: 'SUCCEEDED' },
        ]),
      list_cached_gee_tasks_cmd: () => ({ tasks: [] }),
    });
    expect(panel.text()).toContain('Tasks loaded, but local persist failed');
  });

  it('runs a refresh pressed during a poll once after it', async () => {
    vi.useFakeTimers();
    const polls: ReturnType<typeof deferred<object>>[] = [];
    let first = true;
    const { host, panel } = await mountPanel({
      detect_gee_tasks_cmd: () => {
        if (first) {
          first = false;
          return answer([running]);
        }
        const next = deferred<object>();
        polls.push(next);
        return next.promise;
      },
      list_cached_gee_tasks_cmd: () => ({ tasks: [] }),
    });
    await vi.advanceTimersByTimeAsync(5000);
    expect(polls).toHaveLength(1);
    await panel.get('.gee-task__refresh').trigger('click');
    await panel.get('.gee-task__refresh').trigger('click');
    polls[0]!.resolve(answer([running]));
    await flushPromises();
    expect(polls).toHaveLength(2);
    polls[1]!.resolve(answer([]));
    await flushPromises();
    expect(host.argsOf('detect_gee_tasks_cmd')).toHaveLength(3);
  });

  it('drops a live answer for a project no longer selected', async () => {
    const slow = deferred<object>();
    const { panel, names } = await mountPanel({
      detect_gee_tasks_cmd: ({ payload }) =>
        payload.projectId === 'p1' ? slow.promise : answer([{ operationId: 'p2-task', state: 'SUCCEEDED' }]),
      list_cached_gee_tasks_cmd: () => ({ tasks: [] }),
    });
    await panel.setProps({ selectedProject: { projectId: 'p2' } });
    await flushPromises();
    slow.resolve(answer([{ operationId: 'p1-task', state: 'SUCCEEDED' }]));
    await flushPromises();
    expect(names()).toEqual(['p2-task']);
  });
});

import { flushPromises } from '@vue/test-utils';
import { describe, expect, it, vi } from 'vitest';
import GeeEnv from '@/projects/gee_env.vue';
import { mountSettled, press, textsOf } from '../support/components';
import { deferred, errorRecord, failWith, installFakeHost, type Handlers } from '../support/fake-host';

const signedIn = {
  isLog: true,
  account: ' me@example.org ',
  username: 'Me',
  organization: null,
  organizations: [],
  canCreateProjects: undefined,
};
const project = (projectId: string, extra: object = {}) => ({
  projectId,
  name: `Name ${projectId}`,
  projectNumber: '42',
  lifecycleState: 'ACTIVE',
  createdByOrbiquill: false,
  labels: {},
  ...extra,
});
const listed = {
  account: 'me@example.org',
  projects: [
    project('shared'),
    project('mine', { labels: { 'orbiquill-purpose': 'noncommercial' } }),
    project('gone', { lifecycleState: 'DELETE_REQUESTED' }),
  ],
};

async function mountView(handlers: Handlers, props: object = {}) {
  const host = installFakeHost({
    detect_gee_account_cmd: () => signedIn,
    detect_gee_projects_cmd: () => listed,
    ...handlers,
  });
  const view = await mountSettled(GeeEnv, { language: 'en-US', ...props });
  const exposed = view.vm as unknown as { loadProjects(): Promise<void>; detectAccount(o: object): Promise<void> };
  return { host, view, exposed, titles: () => textsOf(view, '.project-card__name') };
}

const lastEmitted = (view: Awaited<ReturnType<typeof mountView>>['view'], event: string) =>
  view.emitted(event)?.at(-1)?.[0];

describe('the account and the list', () => {
  it('detects the account, then lists its projects without the ones pending deletion', async () => {
    const { view, exposed, titles } = await mountView({});
    expect(view.text()).toContain('Which stretch of space-time shall we cross today?');
    expect(lastEmitted(view, 'account-detected')).toEqual({
      email: 'me@example.org',
      organization: null,
      organizations: [],
      canCreateProjects: true,
    });
    await exposed.loadProjects();
    await flushPromises();
    expect(titles()).toEqual(['Name shared', 'Name mine']);
    // Only the project that this program made has the actions button.
    expect(view.findAll('.project-card__more')).toHaveLength(1);
    await view.findAll('.project-card')[1]!.trigger('keydown', { key: 'Enter' });
    expect(lastEmitted(view, 'select-project')).toMatchObject({ projectId: 'mine' });
  });

  it('drops an older detection, and a forced one clears the list', async () => {
    const first = deferred<object>();
    let calls = 0;
    const { view, exposed } = await mountView({
      detect_gee_account_cmd: () => (++calls === 1 ? first.promise : signedIn),
    });
    await exposed.detectAccount({ force: true });
    first.resolve({ isLog: false });
    await flushPromises();
    expect(view.text()).toContain('Which stretch');
    await exposed.loadProjects();
    await flushPromises();
    await exposed.detectAccount({ force: true });
    await flushPromises();
    expect(view.findAll('.project-card')).toHaveLength(0);
    expect(lastEmitted(view, 'select-project')).toBeNull();
  });

  it.each([
    ['detection', { detect_gee_account_cmd: failWith(errorRecord('NET')) }, false],
    ['listing', { detect_gee_projects_cmd: failWith(errorRecord('NET')) }, true],
  ])('shows a failed %s as the error', async (_, handlers, listing) => {
    const { view, exposed } = await mountView(handlers);
    if (listing) await exposed.loadProjects();
    await flushPromises();
    expect(view.get('[role="alert"]').text()).toBe('No response from Google servers. Please check and try again');
  });

  it('says when the organisation may not create projects, and follows its change', async () => {
    const { view, exposed, host } = await mountView({
      detect_gee_projects_cmd: () => ({ projects: [] }),
      detect_gee_account_cmd: () => ({ ...signedIn, canCreateProjects: false }),
    });
    await exposed.loadProjects();
    await flushPromises();
    expect(view.text()).toContain('The current organization cannot create projects.');
    await host.send('gee-active-organization-changed', {
      organization: null,
      organizations: [],
      canCreateProjects: true,
    });
    expect(view.text()).toContain('No GCP projects found for this account');
    await press(view, 'Add project');
    expect(view.emitted('open-add-project')).toHaveLength(1);
  });
});

describe('signing in from the view', () => {
  it('opens the browser, polls the status and detects again once signed in', async () => {
    vi.useFakeTimers();
    let loggedIn = false;
    let detections = 0;
    const { view, host } = await mountView({
      detect_gee_account_cmd: () => (++detections > 1 ? signedIn : { isLog: false }),
      start_welcome_gcloud_login: () => ({ authUrl: 'https://accounts.example/auth?x=<b>' }),
      check_welcome_gcloud_login: () => ({ loggedIn }),
      'plugin:opener|open_url': () => null,
    });
    expect(view.text()).toContain('Connect Google');
    await press(view, 'Connect Google');
    expect(host.argsOf('plugin:opener|open_url')).toEqual([{ url: 'https://accounts.example/auth?x=<b>' }]);
    expect(view.text()).toContain('Waiting for authorization…');
    expect(view.text()).toContain('Running end-to-end verification with Google…');
    loggedIn = true;
    await vi.advanceTimersByTimeAsync(2500);
    await flushPromises();
    expect(detections).toBe(2);
    expect(view.text()).toContain('Which stretch');
  });

  it('follows a sign-in finished elsewhere, and shows a failed start', async () => {
    let detections = 0;
    const { view, host } = await mountView({
      detect_gee_account_cmd: () => (++detections > 1 ? signedIn : { isLog: false }),
      start_welcome_gcloud_login: failWith(errorRecord('GCLOUD')),
    });
    await press(view, 'Connect Google');
    expect(view.text()).toContain('Could not finish end-to-end verification with Google');
    expect(view.text()).toContain('Try again');
    await host.send('welcome-gcloud-auth-finished', { success: true });
    expect(detections).toBe(2);
  });
});

describe('deleting a project', () => {
  async function openConfirm(handlers: Handlers) {
    const mounted = await mountView(handlers);
    await mounted.exposed.loadProjects();
    await flushPromises();
    await press(mounted.view, 'Project actions: Name mine');
    const item = [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].find(
      (one) => one.textContent?.trim() === 'Delete project',
    );
    item!.click();
    await flushPromises();
    expect(document.body.textContent).toContain('“Name mine” will be deleted from Google Cloud');
    const confirm = [
      ...document.querySelectorAll<HTMLButtonElement>('.confirm-modal button, [role="dialog"] button'),
    ].find((one) => one.textContent?.trim() === 'Delete project');
    confirm!.click();
    await flushPromises();
    return mounted;
  }

  it('follows the task, never moves the bar back, and removes the project when it finishes', async () => {
    const { view, host, titles } = await openConfirm({
      delete_gee_project_cmd: () => ({ task_id: 'delete-gee-project-mine' }),
    });
    expect(host.argsOf('delete_gee_project_cmd')).toEqual([{ payload: { projectId: 'mine' } }]);
    const bar = () => view.get('.project-card__bar').attributes('aria-valuenow');
    await host.send('cli-task-progress', { taskId: 'delete-gee-project-mine', progress: 0.5, message: 'x' });
    await host.send('cli-task-progress', { taskId: 'delete-gee-project-mine', progress: 0.3 });
    await host.send('cli-task-progress', { taskId: 'delete-gee-project-other', progress: 0.9 });
    expect(bar()).toBe('50');
    expect(view.text()).toContain('Deleting…');
    await host.send('gee-project-delete-finished', { taskId: 'delete-gee-project-mine', status: 'finished' });
    expect(titles()).toEqual(['Name shared']);
  });

  it.each([
    ['an unexpected task id', { delete_gee_project_cmd: () => ({ task_id: 'delete-gee-project-other' }) }, null],
    ['a failed task', { delete_gee_project_cmd: () => ({ task_id: 'delete-gee-project-mine' }) }, 'failed'],
  ])('counts %s as a failed deletion', async (_, handlers, status) => {
    const { view, host } = await openConfirm(handlers);
    if (status) await host.send('gee-project-delete-finished', { taskId: 'delete-gee-project-mine', status });
    expect(view.get('[role="alert"]').text()).toBe('Failed to delete. Please try again.');
  });
});

describe('following a creation', () => {
  const job = { taskId: 'create-gee-project-new', projectId: 'new-abc123', displayName: 'New one' };

  async function mountCreating(handlers: Handlers = {}) {
    let projects = listed.projects;
    const mounted = await mountView({ detect_gee_projects_cmd: () => ({ projects }), ...handlers });
    await mounted.exposed.loadProjects();
    await mounted.view.setProps({ creatingJob: job });
    await flushPromises();
    projects = [...listed.projects, project('new-abc123', { createdByOrbiquill: true })];
    return mounted;
  }

  it('shows the creation row, then awaits registration until the backend reports it', async () => {
    const { view, host } = await mountCreating();
    expect(view.emitted('account-selected-changed')!.at(-1)).toEqual([true]);
    expect(textsOf(view, '.project-card__name')).toContain('New one');
    await host.send('cli-task-progress', { taskId: job.taskId, progress: 0.4, message: 'cli.progress.enablingApis|2' });
    expect(view.get('.project-card--creating .project-card__bar').attributes('aria-valuenow')).toBe('40');
    await host.send('gee-project-create-finished', {
      taskId: job.taskId,
      status: 'finished',
      result: {
        projectId: 'new-abc123',
        isFirstFinished: true,
        isRegistered: false,
        registrationUrl: ' https://x/reg ',
      },
    });
    expect(view.find('.project-card--creating').exists()).toBe(false);
    expect(view.text()).toContain('Awaiting registration');
    expect(view.text()).toContain('Check registration');
    expect(lastEmitted(view, 'select-project')).toMatchObject({ projectId: 'new-abc123' });
    await host.send('gee-project-registration-updated', { taskId: 'other', isRegistered: true });
    expect(view.emitted('clear-creating')).toBeUndefined();
    await host.send('gee-project-registration-updated', { taskId: job.taskId, is_registered: true });
    expect(view.emitted('clear-creating')).toHaveLength(1);
  });

  it('opens the registration page while not registered, and finishes once registered', async () => {
    let answer: object = { isRegistered: false, registrationState: 'NOT_REGISTERED', registrationUrl: '' };
    const { view, host } = await mountCreating({
      check_gee_project_registration_cmd: () => answer,
      'plugin:opener|open_url': () => null,
    });
    await host.send('gee-project-create-finished', {
      taskId: job.taskId,
      status: 'finished',
      result: { projectId: 'new-abc123', isFirstFinished: true, isRegistered: false, registrationUrl: 'https://x/reg' },
    });
    await press(view, 'Check registration');
    expect(host.argsOf('check_gee_project_registration_cmd')).toEqual([{ payload: { projectId: 'new-abc123' } }]);
    expect(host.argsOf('plugin:opener|open_url')).toEqual([{ url: 'https://x/reg' }]);
    answer = { isRegistered: true, registrationState: 'REGISTERED' };
    await press(view, 'Check registration');
    expect(view.emitted('clear-creating')).toHaveLength(1);
  });

  it('shows a failed creation until it is clicked away', async () => {
    const { view, host } = await mountCreating();
    await host.send('gee-project-create-finished', { taskId: job.taskId, status: 'failed', message: 'quota' });
    expect(view.emitted('clear-creating')).toHaveLength(1);
    await view.setProps({ creatingJob: null });
    expect(view.get('[role="alert"]').text()).toBe('Failed to create project. Please try again.');
    await view.get('[role="alert"]').trigger('click');
    expect(view.find('[role="alert"]').exists()).toBe(false);
    expect(view.findAll('.project-card')).toHaveLength(2);
  });
});

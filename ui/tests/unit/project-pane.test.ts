import { flushPromises } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import RightPannel from '@/right-pane/right-pannel.vue';
import { mountSettled, textsOf } from '../support/components';
import { deferred, errorRecord, failWith, installFakeHost, type Handlers } from '../support/fake-host';

const status = {
  projectId: 'p1',
  apis: [
    { api: 'earthengine.googleapis.com', enabled: true },
    { api: 'storage.googleapis.com', enabled: false },
  ],
  billingAccountId: null,
  billingEnabled: false,
  registrationState: '',
  isRegistered: false,
};
const members = {
  members: [
    {
      member: 'user:a@x.org',
      principal: '<b>a@x.org</b>',
      kind: 'user',
      roles: ['roles/owner', 'roles/earthengine.writer'],
    },
  ],
};

async function mountPane(handlers: Handlers) {
  const host = installFakeHost({
    get_gee_project_status_cmd: () => status,
    detect_gee_project_members_cmd: () => members,
    detect_gee_tasks_cmd: () => ({ tasks: [], activeCount: 0, recommendedPollIntervalMs: 0 }),
    list_cached_gee_tasks_cmd: () => ({ tasks: [] }),
    ...handlers,
  });
  const pane = await mountSettled(RightPannel, { activeNav: 'project-list', expanded: true, language: 'en-US' });
  const selectTab = async (label: string) => {
    await pane
      .findAll('[role="tab"]')
      .find((tab) => tab.text() === label)!
      .trigger('click');
    await flushPromises();
  };
  return { host, pane, selectTab };
}

describe('the project tabs of the right pane', () => {
  it('loads the three parts at once and shows the status and the members as text', async () => {
    const { host, pane } = await mountPane({});
    expect(textsOf(pane, '[role="tab"]')).toEqual(['Overview', 'Tasks', 'Budget']);
    expect(pane.text()).toContain('Select a project to view details');
    await pane.setProps({ selectedGeeProject: { projectId: 'p1', name: 'Flood' } });
    await flushPromises();
    for (const command of ['get_gee_project_status_cmd', 'detect_gee_project_members_cmd'])
      expect(host.argsOf(command)).toEqual([{ payload: { projectId: 'p1' } }]);
    expect(host.argsOf('detect_gee_tasks_cmd')).toEqual([{ payload: { projectId: 'p1', scope: 'all' } }]);
    expect(textsOf(pane, 'tbody tr td:nth-child(2)').slice(0, 4)).toEqual([
      'earthengine.googleapis.com',
      'storage.googleapis.com',
      'Not linked',
      'Not registered',
    ]);
    expect(pane.get('.project-details__aside--count').text()).toBe('1 member');
    expect(pane.find('b').exists()).toBe(false);
    expect(pane.text()).toContain('<b>a@x.org</b>');
    expect(pane.text()).toContain('earthengine.writer');
  });

  it.each([
    ['en-US', 2, '2 members'],
    ['fr-FR', 0, '0 membre'],
    ['fr-FR', 2, '2 membres'],
    ['es-ES', 1, '1 miembro'],
    ['zh-CN', 1, '1 位成员'],
  ])('counts the members in the plural form of %s: %i', async (language, count, text) => {
    const one = members.members[0]!;
    const many = Array.from({ length: count }, (_, index) => ({ ...one, member: `user:${index}@x.org` }));
    const { pane } = await mountPane({ detect_gee_project_members_cmd: () => ({ members: many }) });
    await pane.setProps({ language, selectedGeeProject: { projectId: 'p1' } });
    await flushPromises();
    expect(pane.get('.project-details__aside--count').text()).toBe(text);
  });

  it.each([
    ['es-ES', 'registered', 'Registrado'],
    ['es-ES', 'REGISTERED_NOT_COMMERCIALLY', 'Registrado (no comercial)'],
    ['fr-FR', ' Registered_Commercially ', 'Inscrit (commercial)'],
    ['en-US', 'NEWLY_INVENTED', 'NEWLY_INVENTED'],
  ])('names the registration state in %s: %j is %s', async (language, registrationState, text) => {
    const { pane } = await mountPane({ get_gee_project_status_cmd: () => ({ ...status, registrationState }) });
    await pane.setProps({ language, selectedGeeProject: { projectId: 'p1' } });
    await flushPromises();
    expect(textsOf(pane, 'tbody tr td:nth-child(2)')[3]).toBe(text);
  });

  it('fails each part on its own and ignores answers for an earlier project', async () => {
    const slow = deferred<object>();
    const { pane, selectTab } = await mountPane({
      get_gee_project_status_cmd: ({ payload }) => (payload.projectId === 'old' ? slow.promise : status),
      detect_gee_project_members_cmd: failWith(errorRecord('NET')),
      detect_gee_tasks_cmd: failWith(errorRecord('NET')),
    });
    await pane.setProps({ selectedGeeProject: { projectId: 'old' } });
    await pane.setProps({ selectedGeeProject: { projectId: 'p1' } });
    await flushPromises();
    slow.resolve({ ...status, billingAccountId: 'billingAccounts/OLD' });
    await flushPromises();
    expect(pane.text()).not.toContain('OLD');
    expect(pane.text()).toContain('Failed to load project members');
    await selectTab('Budget');
    expect(pane.text()).toContain('Failed to load EECU usage');
  });

  it('shows the allowance by billing, and returns to the overview after another view', async () => {
    const { pane, selectTab } = await mountPane({
      get_gee_project_status_cmd: () => ({ ...status, billingEnabled: true, billingAccountId: 'billingAccounts/1' }),
    });
    await pane.setProps({ selectedGeeProject: { projectId: 'p1' } });
    await flushPromises();
    await selectTab('Budget');
    // The number keeps its unit on its line.
    expect(pane.get('.project-details__aside').text()).toBe('1000\u00a0EECU·h');
    await pane.setProps({ activeNav: 'model-list' });
    await pane.setProps({ activeNav: 'project-list' });
    expect(pane.get('[role="tab"][aria-selected="true"]').text()).toBe('Overview');
  });
});

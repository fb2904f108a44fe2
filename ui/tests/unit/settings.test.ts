import { flushPromises } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import {
  buildOrganizationState,
  firstSelectableNode,
  flattenResourceTree,
  normalizeResourceNode,
  parentKeyOf,
} from '@/settings/resource-tree';
import Settings from '@/settings/settings.vue';
import { mountSettled } from '../support/components';
import { installFakeHost, type Handlers } from '../support/fake-host';

describe('the resource tree', () => {
  it.each([
    [{ key: ' folders/7 ' }, { key: 'folders/7', type: 'folder', id: '7', displayName: '7', selectable: false }],
    [
      { id: '42', display_name: 'Lab', can_create_projects: true },
      { key: 'organizations/42', type: 'organization', displayName: 'Lab', canCreateProjects: true, selectable: true },
    ],
    [{ key: 'organizations/1', canCreateProjects: false, selectable: true }, { selectable: true }],
  ])('normalises %j', (raw, expected) => expect(normalizeResourceNode(raw)).toMatchObject(expected));

  it.each([[{}], [{ key: '  ' }], [{ key: 'organizations/' }], ['text']])('drops %j', (raw) =>
    expect(normalizeResourceNode(raw)).toBeNull(),
  );

  const tree = [
    {
      key: 'organizations/1',
      canCreateProjects: false,
      selectable: false,
      children: [
        { key: 'folders/2', canCreateProjects: true, children: [{ key: 'folders/3', canCreateProjects: true }] },
      ],
    },
    { key: 'organizations/4', canCreateProjects: false, selectable: true },
  ];

  it('finds the first selectable node breadth first, with or without the right to create', () => {
    const nodes = buildOrganizationState({ resourceTree: tree }).tree;
    expect(firstSelectableNode(nodes)?.key).toBe('organizations/4');
    expect(firstSelectableNode(nodes, { mustCreate: true })?.key).toBe('folders/2');
  });

  it('shows children only below expanded nodes', () => {
    const nodes = buildOrganizationState({ resourceTree: tree }).tree;
    const keys = (expanded: string[]) => flattenResourceTree(nodes, new Set(expanded)).map((row) => row.node.key);
    expect(keys([])).toEqual(['organizations/1', 'organizations/4']);
    expect(keys(['organizations/1', 'folders/2'])).toEqual([
      'organizations/1',
      'folders/2',
      'folders/3',
      'organizations/4',
    ]);
  });

  it.each([
    ['a stored id without its prefix', { organization: { organizationId: '9' } }, 'organizations/9'],
    ['an id that is not in the list', { activeParent: 'organizations/77' }, 'organizations/8'],
  ])('takes %s', (_, result, active) => {
    const organizations = [
      { organizationId: '9', canCreateProjects: false },
      { organizationId: '8', canCreateProjects: true },
    ];
    expect(buildOrganizationState({ organizations, ...result }).activeParentKey).toBe(active);
  });

  it('reads a stored organisation id with or without its prefix', () => {
    expect([parentKeyOf('5'), parentKeyOf('folders/5'), parentKeyOf(' ')]).toEqual([
      'organizations/5',
      'folders/5',
      undefined,
    ]);
  });
});

describe('the settings window', () => {
  const signedIn = {
    theme: 'system',
    language: 'en-US',
    auto_check_update: false,
    update_check_frequency: 'monthly',
    gcloud: {
      active_account: 'ada@example.org',
      username: 'Ada',
      organizations: [{ organizationId: '11', displayName: 'Geo Lab', canCreateProjects: true }],
      organization_id: '11',
    },
  };

  async function open(handlers: Handlers = {}) {
    const host = installFakeHost({ get_settings: () => signedIn, get_app_version: () => '0.4.0-beta.1', ...handlers });
    const wrapper = await mountSettled(Settings, { standalone: true });
    return { host, wrapper };
  }

  it('shows what was loaded without saving or announcing it', async () => {
    const { host, wrapper } = await open();
    expect(wrapper.find('[aria-label="Check Frequency"]').attributes('disabled')).toBeDefined();
    expect(wrapper.find('[aria-label="Check Frequency"]').text()).toBe('Monthly');
    expect(host.argsOf('patch_settings')).toEqual([]);
    expect(host.argsOf('plugin:event|emit')).toEqual([]);
    expect(host.argsOf('plugin:window|set_title')).toEqual([{ label: 'main', value: 'Settings' }]);
  });

  it('saves and announces a change of the automatic checks', async () => {
    const { host, wrapper } = await open();
    await wrapper.find('input[name="auto-check-update"][value="true"]').setValue(true);
    await flushPromises();
    expect(host.argsOf('patch_settings')).toEqual([{ patch: { autoCheckUpdate: true } }]);
    expect(host.argsOf('plugin:event|emit')).toEqual([
      { event: 'app-update-prefs-changed', payload: { autoCheckUpdate: true, updateCheckFrequency: 'monthly' } },
    ]);
  });

  it('signs out, and then offers to sign in again', async () => {
    const { host, wrapper } = await open({ logout_gee_account_cmd: () => ({ message: 'bye' }) });
    await wrapper.findAll('.settings-tab')[1]!.trigger('click');
    expect(wrapper.text()).toContain('ada@example.org');
    expect(wrapper.find('.settings-tree-select__value').text()).toBe('Geo Lab');
    const signOut = wrapper.findAll('button').find((button) => button.text() === 'Sign Out');
    await signOut!.trigger('click');
    await flushPromises();
    expect(host.argsOf('logout_gee_account_cmd')).toHaveLength(1);
    expect(wrapper.findAll('.settings-account-value--empty').map((value) => value.text())).toEqual([
      'Not signed in',
      'Not signed in',
    ]);
    expect(wrapper.findAll('button').some((button) => button.text() === 'Sign In Again')).toBe(true);
  });

  it('turns system alerts back off with a hint when the permission is refused', async () => {
    const { wrapper } = await open({
      'plugin:notification|is_permission_granted': () => false,
      show_system_notification: () => {
        throw { code: 'OTHER', message: 'no daemon' };
      },
    });
    Object.defineProperty(window, 'Notification', {
      value: { permission: 'default', requestPermission: async () => 'denied' },
      configurable: true,
    });
    await wrapper.find('input[name="system-notification-enabled"][value="true"]').setValue(true);
    await flushPromises();
    expect(wrapper.text()).toContain('Notification permission was denied.');
    expect(
      (wrapper.find('input[name="system-notification-enabled"][value="false"]').element as HTMLInputElement).checked,
    ).toBe(true);
    expect(localStorage.getItem('orbiquill.system-notification')).toBe('{"enabled":false}');
  });
});

import { flushPromises } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import AddProject from '@/projects/add_project.vue';
import { mountSettled, press } from '../support/components';
import { deferred, errorRecord, failWith, installFakeHost, type Handlers } from '../support/fake-host';

const accounts = {
  billingAccounts: [
    { billingAccountId: '01-CLOSED', displayName: 'Old lab', open: false },
    { billingAccountId: '01-OPEN', displayName: 'Lab', currencyCode: 'EUR', open: true },
  ],
};

async function mountDialog(handlers: Handlers | null, accountEmail = 'me@example.org') {
  const host = installFakeHost({ detect_billing_accounts_cmd: () => accounts, ...handlers });
  if (!handlers) delete window.__ORBIQUILL_TRANSPORT__;
  const dialog = await mountSettled(AddProject, { language: 'en-US', accountEmail });
  const typeName = async (name: string) => {
    await dialog.get('#add-project-name').setValue(name);
    await dialog.get('#add-project-name').trigger('blur');
  };
  const confirm = () => dialog.findAll('button').find((one) => one.text() === 'Confirm')!;
  return { host, dialog, typeName, confirm };
}

describe('the create-project dialog', () => {
  it('derives the id, chooses the open billing account and sends the template roles', async () => {
    const { host, dialog, typeName, confirm } = await mountDialog({
      create_gee_project_cmd: () => ({ task_id: 'create-gee-project-x' }),
    });
    expect(host.argsOf('detect_billing_accounts_cmd')).toEqual([{ payload: { account: 'me@example.org' } }]);
    expect(dialog.get('[aria-label="Billing account"]').text()).toBe('Lab · EUR');
    await typeName('  My GEE Project ');
    const id = (dialog.get('#add-project-id').element as HTMLInputElement).value;
    expect(id).toMatch(/^my-gee-project-[a-z0-9]{6}$/);

    await dialog.get('[aria-label="Role template"]').trigger('click');
    await dialog
      .findAll('[role="option"]')
      .find((one) => one.text() === 'Remote sensing & assets')!
      .trigger('click');
    await dialog.get('[aria-label="Enabled APIs"]').trigger('click');
    await dialog
      .findAll('[role="switch"]')
      .find((one) => one.text() === 'bigquery.googleapis.com')!
      .trigger('click');
    expect(dialog.get('[aria-label="Enabled APIs"]').text()).toBe('3 APIs configured');

    await confirm().trigger('click');
    await flushPromises();
    expect(host.argsOf('create_gee_project_cmd')).toEqual([
      {
        payload: {
          account: 'me@example.org',
          projectId: id,
          displayName: 'My GEE Project',
          purpose: 'noncommercial',
          billingAccountId: '01-OPEN',
          permissionTemplateId: 'remoteSensing',
          roles: ['roles/serviceusage.serviceUsageConsumer', 'roles/earthengine.writer', 'roles/storage.objectAdmin'],
          enabledApis: ['earthengine.googleapis.com', 'storage.googleapis.com', 'bigquery.googleapis.com'],
        },
      },
    ]);
    expect(dialog.emitted('create-started')).toEqual([
      [{ taskId: 'create-gee-project-x', projectId: id, displayName: 'My GEE Project' }],
    ]);
    expect(dialog.emitted('close')).toHaveLength(1);
  });

  it('shows the first broken rule of the name once touched, and keeps Confirm disabled', async () => {
    const { dialog, typeName, confirm } = await mountDialog({});
    expect(dialog.find('[role="alert"]').exists()).toBe(false);
    await typeName('___ !!');
    expect(dialog.get('[role="alert"]').text()).toContain('Only letters, numbers, spaces');
    expect(confirm().attributes('disabled')).toBeDefined();
    await typeName('!!!!');
    expect(dialog.find('[role="alert"]').exists()).toBe(false);
    expect((dialog.get('#add-project-id').element as HTMLInputElement).value).toMatch(/^project-/);
    expect(confirm().attributes('disabled')).toBeUndefined();
  });

  it('chooses no billing account when all are closed, and creates without one', async () => {
    const { host, dialog, typeName, confirm } = await mountDialog({
      detect_billing_accounts_cmd: () => ({ billingAccounts: [accounts.billingAccounts[0]] }),
      create_gee_project_cmd: () => ({ task_id: 't' }),
    });
    expect(dialog.get('[aria-label="Billing account"]').text()).toBe('Select a billing account');
    await dialog.get('[aria-label="Billing account"]').trigger('click');
    const closed = dialog.get('[role="option"]');
    expect(closed.text()).toBe('Old lab (Closed)');
    expect(closed.attributes('disabled')).toBeDefined();
    await typeName('Flood study');
    await confirm().trigger('click');
    await flushPromises();
    expect(host.argsOf('create_gee_project_cmd')[0]!.payload.billingAccountId).toBeNull();
  });

  it('lets a failed billing lookup pass, and shows a failed creation under the buttons', async () => {
    const { dialog, typeName, confirm } = await mountDialog({
      detect_billing_accounts_cmd: failWith(errorRecord('BILLING')),
      create_gee_project_cmd: () => ({}),
    });
    expect(dialog.text()).toContain('Failed to load billing accounts');
    await typeName('Flood study');
    await confirm().trigger('click');
    await flushPromises();
    expect(dialog.get('.add-project__error').text()).toBe('Failed to create. Please try again.');
    expect(dialog.emitted('close')).toBeUndefined();
  });

  it('refuses to close while submitting, and keeps Confirm off while accounts load', async () => {
    const lookup = deferred<object>();
    const creation = deferred<object>();
    const { dialog, typeName, confirm } = await mountDialog({
      detect_billing_accounts_cmd: () => lookup.promise,
      create_gee_project_cmd: () => creation.promise,
    });
    await typeName('Flood study');
    expect(confirm().attributes('disabled')).toBeDefined();
    lookup.resolve(accounts);
    await flushPromises();
    await confirm().trigger('click');
    expect(dialog.text()).toContain('Submitting…');
    await press(dialog, 'Close');
    expect(dialog.emitted('close')).toBeUndefined();
    creation.resolve({ task_id: 't' });
    await flushPromises();
    expect(dialog.emitted('close')).toHaveLength(1);
  });

  it('switches the side panel between the manifest and a guide', async () => {
    const { dialog } = await mountDialog({});
    expect(dialog.text()).toContain('Noncommercial / research');
    await press(dialog, 'View enabled API details');
    expect(dialog.text()).toContain('Requests go from this computer straight to Google over HTTPS');
    expect(dialog.text()).not.toContain('local sandbox');
    await press(dialog, 'Close API guide');
    expect(dialog.find('.add-project__guide').exists()).toBe(false);
  });

  it('in the preview, starts a simulated task without the backend', async () => {
    const { dialog, typeName, confirm } = await mountDialog(null);
    await typeName('Flood study');
    await confirm().trigger('click');
    const [[job]] = dialog.emitted('create-started') as [[{ taskId: string; projectId: string }]];
    expect(job.taskId).toBe(`preview-${job.projectId}`);
  });
});

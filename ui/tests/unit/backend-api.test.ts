import { describe, expect, it } from 'vitest';
import { backendApi } from '@/bridge';
import { errorRecord, failWith, installFakeHost } from '../support/fake-host';

const record = { some: 'record' };
const group = (names: string, parameters: unknown[], args?: object) =>
  names
    .trim()
    .split(/\s+/)
    .map((command) => ({ command, parameters, args }));

const withoutArguments = `
  get_log_dir get_app_version open_log_dir export_logs get_settings get_startup_context take_pending_open_oqt_paths
  check_welcome_environment ensure_welcome_environment_cmd verify_welcome_environment_cmd check_welcome_gcloud_login
  start_welcome_gcloud_login scan_disks_cmd scan_gpus_cmd detect_gee_account_cmd logout_gee_account_cmd
  relogin_gee_account_cmd detect_gee_projects_cmd`;
const withArgs = `
  scan_conda_environments_cmd load_conda_env_cache_cmd revalidate_conda_env_cache_cmd detect_activated_conda_cmd`;
const withPayload = `
  report_frontend_error export_devices_cmd parse_devices_oqn_cmd import_devices_cmd export_lab_config_cmd
  fetch_lab_config_cmd sync_lab_config_cmd activate_conda_environment_cmd deactivate_conda_environment_cmd create_conda_environment_cmd
  create_conda_and_env_cmd add_conda_packages_cmd delete_conda_environment_cmd export_conda_environment_cmd
  parse_conda_environment_yml_cmd import_conda_environment_cmd list_conda_templates_cmd create_conda_template_cmd
  update_conda_template_cmd delete_conda_template_cmd export_conda_template_cmd parse_conda_template_oqt_cmd
  import_conda_template_cmd search_geo_packages_cmd set_active_gee_organization_cmd detect_gee_tasks_cmd
  list_cached_gee_tasks_cmd detect_billing_accounts_cmd detect_gee_project_members_cmd create_gee_project_cmd
  check_gee_project_registration_cmd get_gee_project_status_cmd delete_gee_project_cmd`;

const expectedCalls = [
  ...group(withoutArguments, []),
  ...group(withArgs, [record], { args: record }),
  ...group(withPayload, [record], { payload: record }),
  ...group('patch_settings', [record], { patch: record }),
  ...group('show_system_notification', ['Done', 'All well'], { title: 'Done', body: 'All well' }),
  ...group('stop_cli_task', ['t1'], { taskId: 't1' }),
  ...group('start_cli_task', ['t1', 'gcloud', ['version'], '/tmp', 5], {
    taskId: 't1',
    tool: 'gcloud',
    args: ['version'],
    cwd: '/tmp',
    timeoutSecs: 5,
  }),
];

const methodName = (command: string) => command.replace(/_(.)/g, (_, letter: string) => letter.toUpperCase());
const methods = backendApi as Record<string, (...parameters: any[]) => Promise<unknown>>;

// Written by the backend's build (target `bindings`).
type Bindings = { commandTable: readonly { name: string; args: readonly string[] }[] };
const [bindings] = Object.values(import.meta.glob<Bindings>('../../src/bindings/commands.ts', { eager: true }));

describe('backendApi', () => {
  it('has one method per command and no other', () => {
    expect(Object.keys(backendApi).sort()).toEqual(expectedCalls.map(({ command }) => methodName(command)).sort());
  });

  it.each(expectedCalls)('calls $command and hands over its outcome', async ({ command, parameters, args }) => {
    const host = installFakeHost({ [command]: () => 'result' });
    const call = () => methods[methodName(command)]!(...parameters);

    expect(await call()).toEqual({ status: 'ok', data: 'result' });
    expect(host.calls).toEqual([{ command, args }]);

    const error = errorRecord('IO_EXCEPTION');
    host.handlers[command] = failWith(error);
    expect(await call()).toEqual({ status: 'error', error });
  });

  it.runIf(bindings)("sends the argument keys of every command in the backend's table", async () => {
    expect(bindings!.commandTable).not.toHaveLength(0);
    for (const { name, args } of bindings!.commandTable) {
      const host = installFakeHost({ [name]: () => null });
      expect(backendApi).toHaveProperty(methodName(name));
      await methods[methodName(name)]!();
      expect(Object.keys(host.argsOf(name)[0] ?? {}), name).toEqual(args);
    }
  });
});

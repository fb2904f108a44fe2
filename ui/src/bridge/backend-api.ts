import type { CommandArgument, CommandResult } from './command-types';
import { invokeOutcome } from './shell/transport';

const wrapped = <Name extends string>(name: Name, args?: object) => invokeOutcome<CommandResult<Name>>(name, args);

function withoutArguments<Name extends string>(name: Name) {
  return () => wrapped(name);
}

function withRecord<Name extends string, Key extends 'payload' | 'args' | 'patch'>(name: Name, key: Key) {
  return (record: CommandArgument<Name, Key>) => wrapped(name, { [key]: record });
}

/**
 * One method per backend command. Each resolves with an `InvokeOutcome`, which `callBackend` unwraps, and rejects
 * only when the call cannot be made at all.
 */
export const backendApi = {
  // Shell and settings
  getLogDir: withoutArguments('get_log_dir'),
  getAppVersion: withoutArguments('get_app_version'),
  takePendingOpenOqtPaths: withoutArguments('take_pending_open_oqt_paths'),
  reportFrontendError: withRecord('report_frontend_error', 'payload'),
  openLogDir: withoutArguments('open_log_dir'),
  exportLogs: withoutArguments('export_logs'),
  getStartupContext: withoutArguments('get_startup_context'),
  showSystemNotification: (title: string, body: string) => wrapped('show_system_notification', { title, body }),
  getSettings: withoutArguments('get_settings'),
  patchSettings: withRecord('patch_settings', 'patch'),

  // Tools and tasks
  startCliTask: (
    taskId: string,
    tool: CommandArgument<'start_cli_task', 'tool', string>,
    args: string[],
    cwd: string | null = null,
    timeoutSecs: number | null = null,
  ) => wrapped('start_cli_task', { taskId, tool, args, cwd, timeoutSecs }),
  stopCliTask: (taskId: string) => wrapped('stop_cli_task', { taskId }),
  checkWelcomeEnvironment: withoutArguments('check_welcome_environment'),
  ensureWelcomeEnvironmentCmd: withoutArguments('ensure_welcome_environment_cmd'),

  // Discovery
  scanDisksCmd: withoutArguments('scan_disks_cmd'),
  scanGpusCmd: withoutArguments('scan_gpus_cmd'),
  scanCondaEnvironmentsCmd: withRecord('scan_conda_environments_cmd', 'args'),
  loadCondaEnvCacheCmd: withRecord('load_conda_env_cache_cmd', 'args'),
  revalidateCondaEnvCacheCmd: withRecord('revalidate_conda_env_cache_cmd', 'args'),
  detectActivatedCondaCmd: withRecord('detect_activated_conda_cmd', 'args'),

  // Environments
  activateCondaEnvironmentCmd: withRecord('activate_conda_environment_cmd', 'payload'),
  deactivateCondaEnvironmentCmd: withRecord('deactivate_conda_environment_cmd', 'payload'),
  createCondaEnvironmentCmd: withRecord('create_conda_environment_cmd', 'payload'),
  createCondaAndEnvCmd: withRecord('create_conda_and_env_cmd', 'payload'),
  addCondaPackagesCmd: withRecord('add_conda_packages_cmd', 'payload'),
  deleteCondaEnvironmentCmd: withRecord('delete_conda_environment_cmd', 'payload'),
  exportCondaEnvironmentCmd: withRecord('export_conda_environment_cmd', 'payload'),
  parseCondaEnvironmentYmlCmd: withRecord('parse_conda_environment_yml_cmd', 'payload'),
  importCondaEnvironmentCmd: withRecord('import_conda_environment_cmd', 'payload'),

  // Templates and the package catalogue
  listCondaTemplatesCmd: withRecord('list_conda_templates_cmd', 'payload'),
  createCondaTemplateCmd: withRecord('create_conda_template_cmd', 'payload'),
  updateCondaTemplateCmd: withRecord('update_conda_template_cmd', 'payload'),
  deleteCondaTemplateCmd: withRecord('delete_conda_template_cmd', 'payload'),
  exportCondaTemplateCmd: withRecord('export_conda_template_cmd', 'payload'),
  parseCondaTemplateOqtCmd: withRecord('parse_conda_template_oqt_cmd', 'payload'),
  importCondaTemplateCmd: withRecord('import_conda_template_cmd', 'payload'),
  searchGeoPackagesCmd: withRecord('search_geo_packages_cmd', 'payload'),

  // Google account
  verifyWelcomeEnvironmentCmd: withoutArguments('verify_welcome_environment_cmd'),
  checkWelcomeGcloudLogin: withoutArguments('check_welcome_gcloud_login'),
  startWelcomeGcloudLogin: withoutArguments('start_welcome_gcloud_login'),
  detectGeeAccountCmd: withoutArguments('detect_gee_account_cmd'),
  logoutGeeAccountCmd: withoutArguments('logout_gee_account_cmd'),
  reloginGeeAccountCmd: withoutArguments('relogin_gee_account_cmd'),
  setActiveGeeOrganizationCmd: withRecord('set_active_gee_organization_cmd', 'payload'),

  // Cloud projects and Earth Engine tasks
  detectGeeProjectsCmd: withoutArguments('detect_gee_projects_cmd'),
  createGeeProjectCmd: withRecord('create_gee_project_cmd', 'payload'),
  deleteGeeProjectCmd: withRecord('delete_gee_project_cmd', 'payload'),
  checkGeeProjectRegistrationCmd: withRecord('check_gee_project_registration_cmd', 'payload'),
  getGeeProjectStatusCmd: withRecord('get_gee_project_status_cmd', 'payload'),
  detectGeeProjectMembersCmd: withRecord('detect_gee_project_members_cmd', 'payload'),
  detectBillingAccountsCmd: withRecord('detect_billing_accounts_cmd', 'payload'),
  detectGeeTasksCmd: withRecord('detect_gee_tasks_cmd', 'payload'),
  listCachedGeeTasksCmd: withRecord('list_cached_gee_tasks_cmd', 'payload'),

  // Lab and machine-change packages
  exportLabConfigCmd: withRecord('export_lab_config_cmd', 'payload'),
  fetchLabConfigCmd: withRecord('fetch_lab_config_cmd', 'payload'),
  syncLabConfigCmd: withRecord('sync_lab_config_cmd', 'payload'),
  exportDevicesCmd: withRecord('export_devices_cmd', 'payload'),
  parseDevicesOqnCmd: withRecord('parse_devices_oqn_cmd', 'payload'),
  importDevicesCmd: withRecord('import_devices_cmd', 'payload'),
};

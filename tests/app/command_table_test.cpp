/*
 * Checks the table of commands against a fixed list of names and looks at two of the types it
 * registers. Each test collects the signatures into a registry of its own. The list is one string
 * with a space around every name, which lets a plain forward search prove membership, order and
 * uniqueness together.
 */
#include "command_table.h"

#include "support/printers.h"

namespace orbiquill::test {
namespace {

// Every command that the interface's bridge knows, in the order of the generated bindings.
constexpr std::string_view kCommandOrder =
    " "
    "get_log_dir get_app_version open_log_dir export_logs show_system_notification get_settings patch_settings "
    "get_startup_context take_pending_open_oqt_paths report_frontend_error export_devices_cmd parse_devices_oqn_cmd "
    "import_devices_cmd export_lab_config_cmd fetch_lab_config_cmd sync_lab_config_cmd start_cli_task stop_cli_task "
    "check_welcome_environment ensure_welcome_environment_cmd verify_welcome_environment_cmd "
    "check_welcome_gcloud_login start_welcome_gcloud_login scan_disks_cmd scan_gpus_cmd scan_conda_environments_cmd "
    "load_conda_env_cache_cmd revalidate_conda_env_cache_cmd detect_activated_conda_cmd "
    "activate_conda_environment_cmd deactivate_conda_environment_cmd create_conda_environment_cmd "
    "create_conda_and_env_cmd add_conda_packages_cmd delete_conda_environment_cmd export_conda_environment_cmd "
    "parse_conda_environment_yml_cmd import_conda_environment_cmd list_conda_templates_cmd "
    "create_conda_template_cmd update_conda_template_cmd delete_conda_template_cmd export_conda_template_cmd "
    "parse_conda_template_oqt_cmd import_conda_template_cmd search_geo_packages_cmd detect_gee_account_cmd "
    "set_active_gee_organization_cmd logout_gee_account_cmd relogin_gee_account_cmd detect_gee_projects_cmd "
    "detect_gee_tasks_cmd list_cached_gee_tasks_cmd detect_billing_accounts_cmd detect_gee_project_members_cmd "
    "create_gee_project_cmd check_gee_project_registration_cmd get_gee_project_status_cmd delete_gee_project_cmd ";

TEST(CommandTable, HoldsOnlyKnownCommandsOnceEachAndInOrder) {
    json::TypeRegistry types;
    const auto signatures = command_table().collect_command_signatures(types);
    // With an empty table the loop below would check nothing and the test would pass.
    ASSERT_FALSE(signatures.empty());

    std::size_t from = 0;
    for (const auto& signature : signatures) {
        // The spaces make only whole names match: "activate_conda_environment_cmd" is not found
        // inside "deactivate_conda_environment_cmd". Listed names that the table lacks are skipped
        // without a failure.
        const auto found = kCommandOrder.find(" " + signature.name + " ", from);
        // Has to end the test, because npos + 1 wraps to 0 and the search would start over from
        // the front.
        ASSERT_NE(found, std::string_view::npos) << signature.name << " is unknown or out of order";
        // Steps past the space before the name, so the same name cannot match again, while the
        // space after it remains to introduce the next one.
        from = found + 1;
        EXPECT_NE(signature.description, "") << signature.name;
    }
}

TEST(CommandTable, ResultTypesPromiseTheKeysThatReadingMayFillIn) {
    json::TypeRegistry types;
    // Called for its side effect of filling `types`; the signatures do not matter here.
    std::ignore = command_table().collect_command_signatures(types);

    EXPECT_TRUE(types.at("GCloudOrganizationEntry").written);
    EXPECT_FALSE(types.at("SettingsPatch").written);
}

}  // namespace
}  // namespace orbiquill::test

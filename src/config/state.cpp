/*
 * Every change to the settings goes through update(), which edits a snapshot, writes it out and
 * then replaces current_settings_. update_mutex_ covers that whole sequence, while settings_mutex_
 * is held just for copying the record out or in. The setters at the end are small edits handed to
 * update().
 */
#include "config/state.h"

#include "util/text.h"

namespace orbiquill::config {

AppSettings GlobalConfigState::snapshot() const {
    const std::shared_lock lock(settings_mutex_);
    return current_settings_;
}

Result<AppSettings> GlobalConfigState::update(const std::function<void(AppSettings&)>& change) {
    const std::lock_guard one_at_a_time(update_mutex_);
    // The shared lock is released before the change runs, so the change may take a snapshot
    // itself; calling update() from it would lock update_mutex_ twice on one thread.
    AppSettings changed = snapshot();
    change(changed);
    OQ_TRY(save_settings(location_, changed));

    const std::lock_guard lock(settings_mutex_);
    current_settings_ = changed;
    return changed;
}

Result<std::unique_ptr<GlobalConfigState>> init_config_state() {
    OQ_TRY_ASSIGN(auto location, resolve_settings_path());
    OQ_TRY_ASSIGN(auto settings, load_settings(location));
    return std::make_unique<GlobalConfigState>(std::move(location), std::move(settings));
}

Result<AppSettings> set_current_project_setting(GlobalConfigState& state, const std::string& project_id) {
    return state.update([&](AppSettings& settings) { settings.gcloud.current_project = project_id; });
}

Result<ClearedProject> clear_current_project_setting(GlobalConfigState& state, const std::string& project_id) {
    bool cleared = false;
    const auto clear_if_current = [&](AppSettings& settings) {
        // The stored side alone is trimmed: a stored " demo " matches "demo". Without a match the
        // unchanged settings are still saved and returned.
        cleared = text::trim(settings.gcloud.current_project) == project_id;
        if (cleared) settings.gcloud.current_project.clear();
    };
    OQ_TRY_ASSIGN(auto settings, state.update(clear_if_current));
    return ClearedProject{std::move(settings), cleared};
}

Result<AppSettings> store_active_organization_setting(GlobalConfigState& state, const std::string& organization_id,
                                                      const std::string& display_name,
                                                      const std::string& directory_customer_id) {
    return state.update([&](AppSettings& settings) {
        settings.gcloud.organization_id = organization_id;
        settings.gcloud.organization_display_name = display_name;
        settings.gcloud.organization_directory_customer_id = directory_customer_id;
    });
}

Result<AppSettings> clear_gcloud_session_settings(GlobalConfigState& state) {
    // The members not named go back to their initial values, organizations included. The new
    // record is complete before the assignment, so the path is read while the old one stands.
    return state.update(
        [](AppSettings& settings) { settings.gcloud = {.executable_path = settings.gcloud.executable_path}; });
}

}  // namespace orbiquill::config

// The application's one in-memory copy of the settings, and the ways to change it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "config/manager.h"

namespace orbiquill::config {

class GlobalConfigState {
public:
    GlobalConfigState(SettingsLocation location, AppSettings settings)
        : location_(std::move(location)), current_settings_(std::move(settings)) {}

    const std::filesystem::path& settings_path() const { return location_.settings_path; }

    // A copy; never waits for the disk.
    AppSettings snapshot() const;

    // Changes a copy, saves it and only then puts it in place. Updates run one at a time, so none is lost.
    [[nodiscard]] Result<AppSettings> update(const std::function<void(AppSettings&)>& change);

private:
    const SettingsLocation location_;
    std::mutex update_mutex_;
    mutable std::shared_mutex settings_mutex_;
    AppSettings current_settings_;
};

[[nodiscard]] Result<std::unique_ptr<GlobalConfigState>> init_config_state();

[[nodiscard]] Result<AppSettings> set_current_project_setting(GlobalConfigState& state, const std::string& project_id);

struct ClearedProject {
    AppSettings settings;
    bool cleared;
};
// Clears the current project when it is the given one.
[[nodiscard]] Result<ClearedProject> clear_current_project_setting(GlobalConfigState& state,
                                                                   const std::string& project_id);

[[nodiscard]] Result<AppSettings> store_active_organization_setting(GlobalConfigState& state,
                                                                    const std::string& organization_id,
                                                                    const std::string& display_name,
                                                                    const std::string& directory_customer_id);

// Forgets everything about Google Cloud but the path of its CLI.
[[nodiscard]] Result<AppSettings> clear_gcloud_session_settings(GlobalConfigState& state);

}  // namespace orbiquill::config

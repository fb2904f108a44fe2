// The settings record, which is the root object of settings.json, and its partial update.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/fwd.h"

namespace orbiquill::config {

// The top-left corner of a window's outer frame, in physical pixels.
struct WindowPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;

    bool operator==(const WindowPosition&) const = default;
};

struct CondaConfig {
    bool auto_activate = false;
    std::string default_environment;

    bool operator==(const CondaConfig&) const = default;
};

struct GCloudOrganizationEntry {
    std::string organization_id;
    std::string display_name;
    std::string directory_customer_id;
    bool can_create_projects = false;

    bool operator==(const GCloudOrganizationEntry&) const = default;
};

// An empty text means none or unknown.
struct GCloudConfig {
    std::string executable_path;
    std::string current_project;
    std::string active_account;
    std::string username;
    std::string organization_id;
    std::string organization_display_name;
    std::string organization_directory_customer_id;
    std::vector<GCloudOrganizationEntry> organizations;

    bool operator==(const GCloudConfig&) const = default;
};

// The initial values are those that keys missing from a file take; a first start uses defaults().
struct AppSettings {
    static AppSettings defaults();

    std::string theme;
    std::string language;
    bool welcome_completed = false;
    std::optional<WindowPosition> last_position;
    CondaConfig conda;
    GCloudConfig gcloud;
    bool auto_check_update = true;
    std::string update_check_frequency = "weekly";
    std::optional<std::string> last_update_check_at;

    bool operator==(const AppSettings&) const = default;
};

struct SettingsPatch {
    // Sub-records are replaced whole, not merged.
    void apply_to(AppSettings& settings) const;

    std::optional<std::string> theme;
    std::optional<std::string> language;
    std::optional<bool> welcome_completed;
    std::optional<WindowPosition> last_position;
    std::optional<bool> clear_last_position;
    std::optional<CondaConfig> conda;
    std::optional<GCloudConfig> gcloud;
    std::optional<bool> auto_check_update;
    std::optional<std::string> update_check_frequency;
    std::optional<std::string> last_update_check_at;
};

void describe(json::RecordSchema<WindowPosition>& schema);
void describe(json::RecordSchema<CondaConfig>& schema);
void describe(json::RecordSchema<GCloudOrganizationEntry>& schema);
void describe(json::RecordSchema<GCloudConfig>& schema);
void describe(json::RecordSchema<AppSettings>& schema);
void describe(json::RecordSchema<SettingsPatch>& schema);

}  // namespace orbiquill::config

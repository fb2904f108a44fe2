// The last scan of a volume, as the local database keeps it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orbiquill::conda {

struct CondaScanVolumeRow {
    std::string volume_name;
    std::vector<std::string> mount_paths;
    bool is_exe = false;             // a conda, mamba or micromamba executable was found
    std::vector<std::string> roots;  // of the installations
    std::int32_t scanner_revision = 0;

    bool operator==(const CondaScanVolumeRow&) const = default;
};

struct CondaEnvCacheRow {
    std::string prefix;  // unique among all volumes
    std::string volume_name;
    std::string installation_root;
    std::string conda_version;
    bool on_removable = false;
    std::string name;
    std::string python_path;
    std::string python_version;
    std::int64_t package_count = 0;
    std::string location_kind;
    bool is_base = false;
    double disk_usage_bytes = 0;
    std::string created_at;
    std::string last_used_at;

    // The fingerprint, which tells a later check whether the environment has changed.
    std::int64_t meta_file_count = 0;
    std::int64_t meta_mtime_ms = 0;
    std::int64_t history_len = -1;  // -1 without a history file
    std::string history_hash;
    std::int64_t pip_dist_count = 0;
    std::int64_t pip_mtime_ms = 0;

    std::optional<std::string> detail_json;  // the packages and the history
    std::int32_t scanner_revision = 0;

    bool operator==(const CondaEnvCacheRow&) const = default;
};

struct VolumeScanRows {
    CondaScanVolumeRow volume;
    std::vector<CondaEnvCacheRow> environments;
    // Every detail text is our own writer's, or was read back from the table: the store takes it unchecked.
    bool details_written = false;
    // Per environment, or empty for none: whether the table's detail text of its row stays as it is (the row holds
    // none). A row that the table no longer holds is then left out.
    std::vector<bool> details_kept;
};

}  // namespace orbiquill::conda

// The deep scan of one environment folder (a prefix): its interpreter, its packages from conda-meta and
// site-packages with their reverse dependencies, its history, its size on disk, its times and where it lives.
// Only reads the disk; a file that it skips because of what lies at its name is logged.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "features/discovery/detect_conda_records.h"
#include "platform/outside_file.h"
#include "platform/volumes.h"
#include "util/files.h"

namespace orbiquill::conda {

// What the location tests of many environments share: the volumes and the data root, read once.
struct VolumeLayout {
    std::vector<platform::MountedVolume> volumes;  // empty when the mount table cannot be read
    fs::path data_root;                            // canonical where it exists

    // Read afresh.
    static VolumeLayout current();
};

// Fails with Conda "缺少 conda-meta 目录: {}" or "未找到 python 可执行文件: {}". Without a layout, it reads one. The
// packages' installed files stay on the disk: every package's `files` is empty.
[[nodiscard]] Result<CondaEnvironmentInfo> scan_conda_environment(const fs::path& prefix,
                                                                  const VolumeLayout* layout = nullptr);

// bin/python, then bin/python3, as long as it is a file (links followed).
std::optional<fs::path> find_prefix_python(const fs::path& prefix);

// Far larger than any record, history or package metadata that conda or pip writes.
inline constexpr std::size_t kMaxEnvironmentFileBytes = std::size_t{64} << 20;

// A file of an environment, read as platform::read_outside_file does. A file skipped because it is no regular file,
// a link where none may be, or over the cap, is logged as skipped.
tl::expected<std::string, std::error_code> read_environment_file(const fs::path& file, platform::LastLink link,
                                                                 std::size_t max_bytes = kMaxEnvironmentFileBytes);

// One record file of conda-meta; none when it is unreadable, not a regular file (a link counts as none), over the cap,
// not UTF-8, not JSON, or has no usable name.
std::optional<CondaPackageInfo> parse_conda_meta_package(const fs::path& file);
// The same from the record's text; `file_stem` names a record that has no name of its own.
std::optional<CondaPackageInfo> parse_conda_meta_record(std::string_view json, std::string_view file_stem);

// The short name of a recorded channel: "defaults", "conda-forge", "bioconda", "pytorch", else its last path part.
std::string short_channel_name(std::string_view channel);

// The "size" of a record as given: a text of decimal digits (one leading "+" allowed), or a non-negative integer.
std::uint64_t size_from_text(std::string_view size);

// The transactions of a conda-meta/history text, in file order.
std::vector<CondaHistoryTransaction> parse_history(std::string_view text);

// Fills each package's `required_by` from the others' `depends`; names are matched exactly.
void fill_required_by(std::vector<CondaPackageInfo>& packages);

// Every file below the path, summed; links count nothing and are not followed, nor is another device entered.
std::uint64_t dir_size_bytes(const fs::path& path);

// YYYY-MM-DDTHH:MM:SSZ in UTC; a time before 1970 is written as 1970-01-01T00:00:00Z.
std::string format_timestamp(std::chrono::system_clock::time_point time);

// Below the data root, or with a path component named Orbiquill in any letter case.
bool is_sandbox_location(const fs::path& path, const VolumeLayout* layout = nullptr);

// On a volume other than the one that holds the data root. False for a path on no known volume.
bool is_off_system_drive(const fs::path& path, const VolumeLayout* layout = nullptr);

// The canonical path, or the path unchanged when it cannot be canonicalised.
fs::path canonical_or_same(const fs::path& path);

}  // namespace orbiquill::conda

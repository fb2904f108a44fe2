// What discovery learns about conda on one volume, and the JSON forms of it. Packages and history transactions are
// also read back from the scan cache's stored text, by strict rules: every key present once, with its own type.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "json/fwd.h"

namespace orbiquill::conda {

struct CondaPackageInfo {
    std::string name;
    std::string version;
    std::string build;
    std::string channel;  // short: "defaults", "conda-forge", …; empty when none is recorded
    std::string license;
    double size_bytes = 0;
    std::string url;
    std::vector<std::string> depends;
    std::vector<std::string> required_by;  // sorted, without repeats
    // Always empty: the installed files stay on the disk (a real record lists thousands). The key keeps the shape.
    std::vector<std::string> files;

    bool operator==(const CondaPackageInfo&) const = default;
};

struct CondaHistoryTransaction {
    std::uint32_t revision = 0;  // from 1, in file order
    std::string date;
    std::string action;  // "create", "install", "update", "remove" or "unknown"
    std::string raw_command;
    std::vector<std::string> specs;  // added, then removed

    bool operator==(const CondaHistoryTransaction&) const = default;
};

struct CondaEnvironmentInfo {
    std::string name;
    std::string python_path;
    std::string python_version;  // "unknown" when none is found
    std::uint32_t package_count = 0;
    std::string location_kind;  // kLocationSandbox, kLocationLocal or kLocationExternal
    bool is_base = false;
    double disk_usage_bytes = 0;
    std::string created_at;  // YYYY-MM-DDTHH:MM:SSZ, or empty
    std::string last_used_at;
    std::vector<CondaPackageInfo> packages;
    std::vector<CondaHistoryTransaction> history_transactions;

    bool operator==(const CondaEnvironmentInfo&) const = default;
};

struct CondaInstallationInfo {
    std::string root;
    std::string conda_version;  // "micromamba" for a sandbox, "unknown" when none is found
    bool on_removable_media = false;
    std::vector<CondaEnvironmentInfo> environments;

    bool operator==(const CondaInstallationInfo&) const = default;
};

struct CondaScanResult {
    std::string volume_name;
    std::vector<std::string> mount_paths;
    std::vector<CondaInstallationInfo> installations;
    std::uint32_t total_envs = 0;
    bool is_exe = false;
    bool is_env = false;

    bool operator==(const CondaScanResult&) const = default;
};

template <class T>
using ReadResult = tl::expected<T, std::string>;

inline constexpr std::string_view kLocationSandbox = "沙箱";
inline constexpr std::string_view kLocationLocal = "本机";
inline constexpr std::string_view kLocationExternal = "外置介质";

void describe(json::RecordSchema<CondaPackageInfo>& schema);
void describe(json::RecordSchema<CondaHistoryTransaction>& schema);
void describe(json::RecordSchema<CondaEnvironmentInfo>& schema);
void describe(json::RecordSchema<CondaInstallationInfo>& schema);
void describe(json::RecordSchema<CondaScanResult>& schema);

// Compact JSON, keys in field order; a package's `files` is written as an empty list, whatever it holds.
std::string serialize_scan_result(const CondaScanResult& result);
// The same with the packages and history of the environments, in the order they are written, given by the stored
// details' texts; an empty text leaves an environment's own. Each text must pass is_written_detail. The result's text
// follows `start`.
std::string serialize_scan_result(const CondaScanResult& result, std::span<const std::string_view> details,
                                  std::string start = {});
// Puts in the packages and history of the next environment written: appends the members of its detail and the end of
// its object (a detail's text after its first character) to `text`, or returns false to have the environment's own
// written.
using DetailWriter = std::function<bool(std::string& text)>;
// The same with each environment's detail put in by `put_detail`, the text reserved for `expected_bytes`.
std::string serialize_scan_result(const CondaScanResult& result, const DetailWriter& put_detail, std::string start,
                                  std::size_t expected_bytes);
std::string serialize_packages(const std::vector<CondaPackageInfo>& packages);
std::string serialize_history(const std::vector<CondaHistoryTransaction>& transactions);

// The stored detail of one environment: {"packages":[…],"historyTransactions":[…]}.
struct EnvDetail {
    std::vector<CondaPackageInfo> packages;
    std::vector<CondaHistoryTransaction> history_transactions;
};

std::string serialize_env_detail(const EnvDetail& detail);
// Whether a stored detail is in the form that serialize_env_detail gives it, without file lists, so that an answer may
// hold its text as it is. Cheap: nothing is parsed.
bool is_written_detail(std::string_view detail);
std::string serialize_env_detail(const std::vector<CondaPackageInfo>& packages,
                                 const std::vector<CondaHistoryTransaction>& transactions);

// Strict: a record must be an object holding every key once with a value of its type; other keys are skipped. The
// error names the offending key where there is one. A package's `files` is checked but not kept: it reads as empty.
[[nodiscard]] ReadResult<std::vector<CondaPackageInfo>> deserialize_packages(std::string_view json);
[[nodiscard]] ReadResult<std::vector<CondaHistoryTransaction>> deserialize_history(std::string_view json);
// Both keys required, others skipped.
[[nodiscard]] ReadResult<EnvDetail> deserialize_env_detail(std::string_view json);

}  // namespace orbiquill::conda

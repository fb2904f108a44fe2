/*
 * Builds the full record of one conda environment from its folder, and answers where a path lives
 * and how much space it takes. `scan_conda_environment` resolves the prefix, insists on
 * `conda-meta` and an interpreter, then merges conda's records with the pip packages and adds
 * times, history, location and size. Only those two checks make it fail by its own decision; other
 * gaps leave a default or a shorter list. A `VolumeLayout` passed in spares each scan from reading
 * the mount table again.
 */
#include "features/discovery/detect_conda_env.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <set>

#include "features/discovery/site_packages.h"
#include "platform/file_times.h"
#include "sandbox/locations.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

// conda packages that come with PyTorch; an environment that holds one but not pytorch gets a placeholder.
constexpr std::string_view kPytorchFamily[] = {"pytorch-cuda", "pytorch-mutex", "cpuonly", "pytorch-cpu",
                                               "pytorch-gpu"};

// Keeps the file name beside the package because `python_version_of` searches by file name.
struct MetaRecord {
    std::string file_name;
    CondaPackageInfo package;
};

std::vector<MetaRecord> read_meta_records(const fs::path& meta) {
    std::vector<MetaRecord> records;
    std::error_code error;
    for (fs::directory_iterator it(meta, error), end; !error && it != end; it.increment(error)) {
        const auto& path = it->path();
        if (path.extension() != ".json") continue;
        if (auto package = parse_conda_meta_package(path)) {
            records.push_back({path.filename().string(), std::move(*package)});
        }
    }
    return records;
}

// The lower-cased names let the PyTorch check and the pip scan look up conda's packages whatever
// their spelling.
std::set<std::string> lower_names(const std::vector<CondaPackageInfo>& packages) {
    std::set<std::string> names;
    for (const auto& package : packages) names.insert(text::to_ascii_lower(package.name));
    return names;
}

// Stable, so a conda package stays ahead of a pip package with the same name, having been added
// first. The order is by bytes: `PyYAML` comes before `numpy`.
void sort_by_name(std::vector<CondaPackageInfo>& packages) {
    std::stable_sort(packages.begin(), packages.end(),
                     [](const CondaPackageInfo& a, const CondaPackageInfo& b) { return a.name < b.name; });
}

CondaPackageInfo pytorch_placeholder() {
    CondaPackageInfo placeholder;
    placeholder.name = "pytorch";
    placeholder.build = "incomplete";
    placeholder.channel = "pytorch";
    return placeholder;
}

std::string python_version_of(const std::vector<MetaRecord>& records, const std::vector<CondaPackageInfo>& sorted) {
    for (const auto& record : records) {
        const auto name = text::to_utf8_lossy(record.file_name);
        if (name.starts_with("python-") && name.ends_with(".json") && !record.package.version.empty()) {
            return record.package.version;
        }
    }
    // The exact name `python` is the fallback. The first match decides: if its version is empty,
    // the answer is "unknown".
    const auto python = std::find_if(sorted.begin(), sorted.end(),
                                     [](const CondaPackageInfo& package) { return package.name == "python"; });
    if (python != sorted.end() && !python->version.empty()) return python->version;
    return "unknown";
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Comparing with the maximum less `b` avoids the wrap itself. For `a` one below the maximum
    // and `b` 5, the test holds and the sum stays at the maximum.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Recursive, with the starting folder's device handed down so that a mount inside the environment
// adds nothing. Without a known device that test is off. A file with several hard links counts
// once for each name.
std::uint64_t folder_size(const fs::path& folder, std::optional<std::uint64_t> device) {
    if (device && platform::device_number(folder) != device) return 0;
    std::uint64_t total = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code entry_error;
        // Not following links keeps the recursion free of cycles and leaves out files that live
        // elsewhere.
        const auto status = it->symlink_status(entry_error);
        if (entry_error || fs::is_symlink(status)) continue;
        if (fs::is_directory(status)) {
            total = saturating_add(total, folder_size(it->path(), device));
        } else {
            const auto size = it->file_size(entry_error);
            if (!entry_error) total = saturating_add(total, size);
        }
    }
    return total;
}

}  // namespace

VolumeLayout VolumeLayout::current() {
    VolumeLayout layout;
    const auto data_root = sandbox::resolve_data_root();
    layout.data_root = canonical_or_same(data_root);
    // A mount table that cannot be read leaves `volumes` empty rather than failing, so paths then
    // count as not off the system drive.
    if (auto volumes = platform::list_mounted_volumes(data_root)) layout.volumes = std::move(*volumes);
    return layout;
}

// `fs::canonical` needs an existing path, so a missing one comes back with its links and dots
// unresolved.
fs::path canonical_or_same(const fs::path& path) {
    std::error_code error;
    auto canonical = fs::canonical(path, error);
    return error ? path : canonical;
}

// The path is returned as found, not resolved: a `bin/python` that links to `python3.12` is still
// reported as `bin/python` inside the prefix.
std::optional<fs::path> find_prefix_python(const fs::path& prefix) {
    for (const char* name : {"python", "python3"}) {
        auto candidate = prefix / "bin" / name;
        if (is_file(candidate)) return candidate;
    }
    return std::nullopt;
}

std::uint64_t dir_size_bytes(const fs::path& path) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    // A link given as the path itself counts 0, so callers wanting the target's size must resolve
    // it first, as the environment scan does.
    if (error || fs::is_symlink(status)) return 0;
    if (!fs::is_directory(status)) {
        const auto size = fs::file_size(path, error);
        return error ? 0 : size;
    }
    return folder_size(path, platform::device_number(path));
}

std::string format_timestamp(std::chrono::system_clock::time_point time) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
    const std::time_t since_epoch = seconds < 0 ? 0 : static_cast<std::time_t>(seconds);
    std::tm utc{};
    // `gmtime_r` fills a local buffer; plain `gmtime` shares one, which scans running side by side
    // would overwrite.
    gmtime_r(&since_epoch, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

bool is_sandbox_location(const fs::path& path, const VolumeLayout* layout) {
    const auto canonical = canonical_or_same(path);
    const auto data_root = layout ? layout->data_root : canonical_or_same(sandbox::resolve_data_root());
    if (platform::path_within(data_root, canonical)) return true;
    // Whole components are compared: `/mnt/x/Orbiquill/envs/a` matches, `/mnt/x/orbiquill-old`
    // does not.
    return std::any_of(canonical.begin(), canonical.end(), [](const fs::path& component) {
        return text::to_ascii_lower(component.string()) == "orbiquill";
    });
}

bool is_off_system_drive(const fs::path& path, const VolumeLayout* layout) {
    if (!layout) {
        const auto current = VolumeLayout::current();
        return is_off_system_drive(path, &current);
    }
    const auto volume = platform::volume_holding(canonical_or_same(path), layout->volumes);
    return volume && !layout->volumes[*volume].holds_data_root;
}

Result<CondaEnvironmentInfo> scan_conda_environment(const fs::path& given_prefix, const VolumeLayout* layout) {
    const auto prefix = canonical_or_same(given_prefix);
    const auto meta = prefix / "conda-meta";
    std::error_code meta_error;
    if (!fs::is_directory(meta, meta_error))
        return fail(AppError::conda(fmt::format("缺少 conda-meta 目录: {}", display(meta))));

    CondaEnvironmentInfo env;
    const auto parent_name = prefix.parent_path().filename();
    const auto own_name = prefix.filename().string();
    // For `/opt/miniconda3/envs/ml` the parent is `envs`, so the name is `ml` and it is no base;
    // `/opt/miniconda3` becomes the base. A folder name that is not UTF-8 is also shown as `base`,
    // but `is_base` stays false.
    env.is_base = !(prefix.has_parent_path() && parent_name == "envs");
    env.name = !env.is_base && !own_name.empty() && text::is_valid_utf8(own_name) ? own_name : "base";

    const auto python = find_prefix_python(prefix);
    if (!python) return fail(AppError::conda(fmt::format("未找到 python 可执行文件: {}", display(prefix))));
    env.python_path = display(*python);

    auto records = read_meta_records(meta);
    auto& packages = env.packages;
    packages.reserve(records.size() + 1);
    // Copied, not moved, because `python_version_of` still needs the records further down.
    for (const auto& record : records) packages.push_back(record.package);
    auto names = lower_names(packages);
    if (!names.contains("pytorch") &&
        std::any_of(std::begin(kPytorchFamily), std::end(kPytorchFamily),
                    [&names](std::string_view member) { return names.contains(std::string(member)); })) {
        packages.push_back(pytorch_placeholder());
        // The set must gain the placeholder too, since it tells the pip scan which names are
        // already present.
        names.insert("pytorch");
    }
    sort_by_name(packages);

    for (auto& pip : scan_site_packages(prefix, names)) {
        CondaPackageInfo package;
        package.name = std::move(pip.name);
        package.version = std::move(pip.version);
        package.channel = "pypi";
        packages.push_back(std::move(package));
    }
    sort_by_name(packages);
    // Has to wait until conda and pip packages are both in the list, or dependents and their
    // targets could miss each other.
    fill_required_by(packages);
    env.python_version = python_version_of(records, packages);

    std::error_code error;
    const auto modified = fs::last_write_time(prefix, error);
    const auto created = platform::creation_time(prefix);
    // Both times are set or neither is. The last use is taken from the folder's modification time.
    if (!error && created) {
        env.created_at = format_timestamp(*created);
        env.last_used_at = format_timestamp(std::chrono::file_clock::to_sys(modified));
    }

    // A missing, unreadable or non-UTF-8 history leaves the transactions empty, and the scan still
    // succeeds.
    if (const auto history = read_environment_file(meta / "history", platform::LastLink::Follow);
        history && text::is_valid_utf8(*history)) {
        env.history_transactions = parse_history(*history);
    }

    // Caps the count at the 32-bit maximum, where a bare cast would wrap to a small number.
    env.package_count =
        static_cast<std::uint32_t>(std::min<std::size_t>(packages.size(), std::numeric_limits<std::uint32_t>::max()));
    // Tested first so that a sandbox on another drive is reported as sandbox, not as external.
    if (is_sandbox_location(prefix, layout)) {
        env.location_kind = kLocationSandbox;
    } else {
        env.location_kind = is_off_system_drive(prefix, layout) ? kLocationExternal : kLocationLocal;
    }
    // A double holds whole byte counts exactly up to 9007199254740992; larger totals are rounded.
    env.disk_usage_bytes = static_cast<double>(dir_size_bytes(prefix));
    return env;
}

}  // namespace orbiquill::conda

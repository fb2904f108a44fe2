/*
 * Builds package entries by running the ordinary single-item exports with saving switched off and
 * keeping the text they return. Environments go from sandbox roots to their "envs" folders, then
 * through a scan and an export; templates go from the database listing to an export. Duplicates
 * are dropped by resolved root, by resolved environment path and finally by name or id, the first
 * one found winning. An item that fails is skipped and the loop goes on, so one broken environment
 * does not stop the rest.
 */
#include "features/bundles/collect_entries.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "features/discovery/detect_conda_env.h"
#include "features/discovery/detect_hardware.h"
#include "features/environments/export_env.h"
#include "features/templates/conda_template.h"
#include "features/templates/export_conda_template.h"
#include "logs/log.h"
#include "sandbox/locations.h"
#include "sandbox/sandbox_layout.h"
#include "util/text.h"

namespace orbiquill::changing {
namespace {

constexpr std::string_view kTarget = "export_devices";

// The exports here write no file, so nothing is ever shown.
struct NoOpener final : platform::Opener {
    platform::Outcome<> open_url(const std::string&) override { return {}; }
    platform::Outcome<> open_path(const fs::path&) override { return {}; }
    platform::Outcome<> reveal(const fs::path&) override { return {}; }
};

// fs::canonical fails on a path that does not exist. The path as given is then still usable as a
// key, so callers need no error branch.
fs::path canonical_or_same(const fs::path& path) {
    std::error_code error;
    auto canonical = fs::canonical(path, error);
    return error ? path : canonical;
}

// Two spellings of one directory, such as a link and its target, give the same key, which is what
// lets the sets below spot them.
std::string key_of(const fs::path& path) {
    return display(canonical_or_same(path));
}

// The data root is added without any check and stays first, so the list is never empty. `keys`
// starts with it, so a volume whose sandbox root resolves to the same directory is not listed
// twice.
std::vector<fs::path> sandbox_roots() {
    std::vector<fs::path> roots{sandbox::resolve_data_root()};
    std::set<std::string> keys{key_of(roots.front())};
    const auto scan = conda::scan_disks();
    // Without a disk scan the data root alone is still worth exporting.
    if (!scan) return roots;
    for (const auto& disk : scan->disks) {
        const auto mounts = conda::disk_mount_paths(disk);
        if (!mounts) continue;
        const auto root = sandbox::select_sandbox_root(*mounts);
        if (root && keys.insert(key_of(*root)).second) roots.push_back(*root);
    }
    return roots;
}

// Conda keeps its package records in "conda-meta", so that folder marks an environment. A path
// that cannot be examined counts as no environment, since only the return values are looked at.
bool holds_conda_meta(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error) && fs::is_directory(path / "conda-meta", error);
}

// A root without "envs" is normal and gives an empty list silently; a folder that exists but
// cannot be read is logged. Sorting makes the order independent of the directory listing, and with
// it which of two environments of the same name is kept.
std::vector<fs::path> environment_dirs(const fs::path& root) {
    const auto envs = root / "envs";
    if (std::error_code error; !fs::is_directory(envs, error)) return {};
    const auto listed = list_directory(envs);
    if (!listed) {
        logs::warn(kTarget, "无法读取 {}: {}", display(envs), listed.error().message());
        return {};
    }
    std::vector<fs::path> kept;
    std::ranges::copy_if(*listed, std::back_inserter(kept), holds_conda_meta);
    std::ranges::sort(kept);
    return kept;
}

std::vector<conda::CondaEnvironmentInfo> scan_private_environments() {
    std::vector<conda::CondaEnvironmentInfo> scanned;
    std::set<std::string> taken;
    for (const auto& root : sandbox_roots()) {
        for (const auto& listed : environment_dirs(root)) {
            const auto path = canonical_or_same(listed);
            // Both tests use the resolved path, so a link inside "envs" is judged by where it
            // leads. The privacy test comes first, so `taken` holds private paths only.
            if (!sandbox::is_private_env_path(path) || !taken.insert(display(path)).second) continue;
            auto info = conda::scan_conda_environment(path);
            if (!info) {
                // One unreadable environment is logged and passed over, and the remaining ones are
                // still scanned.
                logs::warn(kTarget, "扫描私有环境失败 {}: {}", display(path), info.error().fmt_display());
                continue;
            }
            scanned.push_back(std::move(*info));
        }
    }
    return scanned;
}

}  // namespace

// Returns no Result: whatever goes wrong with one environment ends as a warning or a skip, and the
// worst outcome is an empty list.
Collected<OqnEnvironmentEntry> collect_bundle_environments() {
    Collected<OqnEnvironmentEntry> collected;
    std::set<std::string> names;
    NoOpener opener;
    for (const auto& info : scan_private_environments()) {
        const std::string name(text::trim(info.name));
        if (name.empty()) {
            collected.warnings.emplace_back("跳过无名私有环境");
            continue;
        }
        // These are left out without a warning. The comparison is exact, after trimming, so "Base"
        // is skipped only if is_base is set.
        if (name == "base" || name == "orbiquill" || info.is_base) continue;
        // The name is recorded before the export runs, so when the first "geo" fails to export, a
        // second "geo" in a later sandbox is still skipped as a duplicate.
        if (!names.insert(name).second) {
            collected.warnings.push_back(fmt::format("跳过重复环境名: {}", name));
            continue;
        }
        // With saving off and no output path given, the environment text is wanted only in the
        // returned `yaml`.
        auto exported = conda::export_conda_environment(
            {.env_name = name, .python_path = info.python_path, .save_to_downloads = false}, opener);
        if (!exported) {
            collected.warnings.push_back(fmt::format("导出环境 `{}` 失败: {}", name, exported.error().fmt_display()));
            continue;
        }
        collected.entries.push_back({.env_name = std::move(exported->env_name),
                                     .yaml = std::move(exported->yaml),
                                     .source_platform = std::move(exported->source_platform),
                                     .package_count = exported->package_count,
                                     .channels = std::move(exported->channels),
                                     .requested_only = exported->requested_only});
    }
    return collected;
}

// A failed listing ends the whole call, because without it there is nothing to loop over; a single
// template that fails to export only adds a warning.
Result<Collected<OqnTemplateEntry>> collect_bundle_templates(db::Connection& connection,
                                                             const std::optional<std::string>& language) {
    OQ_TRY_ASSIGN(const auto listing, conda::list_conda_templates(connection, language));
    Collected<OqnTemplateEntry> collected;
    std::set<std::string> ids;
    NoOpener opener;
    for (const auto& summary : listing.templates) {
        // Templates that are not custom are passed over without a warning, which is also why every
        // entry below can set is_custom to true.
        if (!summary.is_custom) continue;
        const std::string id(text::trim(summary.id));
        if (id.empty()) {
            collected.warnings.emplace_back("跳过空模版 id");
            continue;
        }
        // As with environment names, the id is taken before the export, so a failed one is not
        // tried again under the same id.
        if (!ids.insert(id).second) {
            collected.warnings.push_back(fmt::format("跳过重复模版 id: {}", id));
            continue;
        }
        auto exported = conda::export_conda_template(
            connection, {.template_id = id, .language = language, .save_to_downloads = false}, opener);
        if (!exported) {
            collected.warnings.push_back(fmt::format("导出模版 `{}` 失败: {}", id, exported.error().fmt_display()));
            continue;
        }
        collected.entries.push_back({.template_id = std::move(exported->template_id),
                                     .template_name = std::move(exported->template_name),
                                     .content = std::move(exported->content),
                                     .package_count = exported->package_count,
                                     .python_version = std::move(exported->python_version),
                                     .is_custom = true});
    }
    return collected;
}

}  // namespace orbiquill::changing

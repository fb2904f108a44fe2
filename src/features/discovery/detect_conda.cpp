/*
 * Finds the conda installations on one volume and deep-scans their environments.
 * `scan_conda_volume` first walks the mount paths, collecting root folders and an executable flag
 * in a shared `CondaRootWalk`, then scans the sandboxes, and last the collected roots that lie
 * outside them. `find_conda_roots` and `scan_program_folder` call each other, with a falling depth
 * that ends the recursion. Results pass through `accept`, which drops environments already
 * reported, so the order matters: an environment reachable both ways is listed under the sandbox.
 * Folders that cannot be read are passed over, while a failed volume lookup or a count overflow
 * ends the scan.
 */
#include "features/discovery/detect_conda.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "features/discovery/conda_scan_cache.h"
#include "features/discovery/detect_hardware.h"
#include "features/discovery/parallel_scan.h"
#include "json/codec.h"
#include "logs/crash.h"
#include "logs/log.h"
#include "sandbox/locations.h"
#include "sandbox/sandbox_layout.h"
#include "sandbox/volumes.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

constexpr auto kTarget = kDetectCondaLogTarget;

// Compared in exact letter case, so `Library` is skipped but a folder named `library` is entered.
constexpr std::string_view kSkippedNames[] = {"dev",
                                              "sys",
                                              "proc",
                                              ".git",
                                              "Users",
                                              "System",
                                              "Library",
                                              "private",
                                              "Orbiquill",
                                              "$RECYCLE.BIN",
                                              "Applications",
                                              "node_modules",
                                              "System Volume Information"};
// Compared with the lower-cased folder name, so entries here must be lower case or they would
// never match.
constexpr std::string_view kSkippedLowerNames[] = {"boot",
                                                   "winsxs",
                                                   "windows",
                                                   "system32",
                                                   "syswow64",
                                                   "recovery",
                                                   "perflogs",
                                                   "config.msi",
                                                   "windows.old",
                                                   "windowsapps",
                                                   "$winreagent",
                                                   "$recycle.bin",
                                                   "documents and settings"};
// Not skipped but searched by `scan_program_folder`, which enters only folders with a known conda
// name. Entries must be lower case.
constexpr std::string_view kProgramFolders[] = {"programdata", "program files", "program files (x86)"};
constexpr std::string_view kExecutableNames[] = {"conda",     "mamba",      "conda.exe",
                                                 "mamba.exe", "micromamba", "micromamba.exe"};
// Without the Windows extension here; `Scripts` and Library/bin only ever hold them on Windows.
constexpr std::string_view kRootExecutables[] = {"conda", "mamba", "micromamba"};
// Bare names only, looked up in the sandbox's `mamba/bin`.
constexpr std::string_view kSandboxExecutables[] = {"micromamba", "mamba", "conda"};

template <std::size_t N>
bool one_of(std::string_view name, const std::string_view (&names)[N]) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The error-code overload turns a missing or unreadable path into false instead of an exception
// that would end the whole scan.
bool is_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Conda keeps its package records in `conda-meta`, in a base installation and in each named
// environment alike, so this test alone does not tell the two apart.
bool has_conda_meta(const fs::path& path) {
    return is_folder(path / "conda-meta");
}

// Whether the walk may enter the folder: on the walk's device, and not where another mount begins.
bool walkable(const fs::path& path, const CondaRootWalk& walk) {
    // A bind mount within one file system keeps the device number, so the device test below would
    // let it through; the mount list catches it.
    if (walk.other_mounts.contains(path)) return false;
    // Device 0 means the mount path's number could not be read, which turns this test off. With a
    // known device, a folder whose own number cannot be read compares unequal and is not entered.
    return walk.device == 0 || platform::device_number(path) == walk.device;
}

// The flag only ever goes from false to true, so once it is set the file lookups are saved.
void note_root_executable(CondaRootWalk& walk, const fs::path& root) {
    if (!walk.is_exe && root_has_conda_executable(root)) walk.is_exe = true;
}

// Only `accept` adds to this, which keeps `total_envs` equal to the sum of the environment counts
// in `installations`.
struct Found {
    std::vector<CondaInstallationInfo> installations;
    std::uint32_t total_envs = 0;
    std::set<std::string> prefixes;  // cache keys of the environments reported so far
};

// Drops an environment whose folder an earlier one of this scan already is (a link in envs, a bind mount).
void drop_repeated(Found& found, CondaInstallationInfo& installation) {
    std::erase_if(installation.environments, [&found](const CondaEnvironmentInfo& env) {
        const auto key = normalize_cache_path(prefix_of_python(env.python_path));
        // The insert is lookup and record in one, so a repeat inside the same installation is
        // dropped as well as one from an earlier installation.
        if (found.prefixes.insert(key).second) return false;
        logs::debug(kTarget, "跳过重复的环境 {}", key);
        return true;
    });
}

// Takes the installation by value and moves it into the result. One left empty because all its
// environments were repeats is dropped silently and counts as success; only a count that does not
// fit 32 bits is a failure, and callers pass that on.
Result<> accept(Found& found, CondaInstallationInfo installation) {
    drop_repeated(found, installation);
    if (installation.environments.empty()) return {};
    log_conda_installation(installation);
    if (installation.environments.size() > std::numeric_limits<std::uint32_t>::max()) {
        return fail(AppError::conda("环境数量超出上限"));
    }
    const auto count = static_cast<std::uint32_t>(installation.environments.size());
    // Subtracting from the maximum avoids the wrap that adding first would cause. With a total of
    // 4294967290 and a count of 10, the limit is 4294967285, so the call fails before anything is
    // changed.
    if (found.total_envs > std::numeric_limits<std::uint32_t>::max() - count) {
        return fail(AppError::conda("环境数量溢出"));
    }
    found.total_envs += count;
    found.installations.push_back(std::move(installation));
    return {};
}

std::string walk_root_version(const fs::path& root) {
    std::error_code error;
    for (fs::directory_iterator it(root / "conda-meta", error), end; !error && it != end; it.increment(error)) {
        const auto name = text::to_utf8_lossy(it->path().filename().string());
        if (!name.starts_with("conda-") || !name.ends_with(".json")) continue;
        // A record that cannot be parsed or has no version does not end the search; the next
        // matching file gets its turn.
        if (auto package = parse_conda_meta_package(it->path()); package && !package->version.empty()) {
            return package->version;
        }
    }
    return "unknown";
}

// Scans the root as the base environment together with the folders in its `envs`. A base that
// fails, for want of an interpreter say, is only logged, and the named environments still count;
// the call fails when none of them yields a result.
Result<CondaInstallationInfo> scan_walk_root(const fs::path& root, const VolumeLayout& layout) {
    if (!has_conda_meta(root)) return fail(AppError::conda("不是有效的 Conda 根目录"));
    CondaInstallationInfo installation{.root = display(root),
                                       .conda_version = walk_root_version(root),
                                       .on_removable_media = is_off_system_drive(root, &layout)};
    // The root must stay at index 0: the results come back in this order, and the loop below takes
    // index 0 for the base.
    std::vector<fs::path> prefixes{root};
    std::error_code error;
    for (fs::directory_iterator it(root / "envs", error), end; !error && it != end; it.increment(error)) {
        // Folders without `conda-meta` are let in here too; their scan fails and is logged below.
        if (is_folder(it->path())) prefixes.push_back(it->path());
    }
    auto scans = scan_environments(prefixes, &layout);
    for (std::size_t i = 0; i < scans.size(); ++i) {
        if (scans[i]) {
            installation.environments.push_back(std::move(*scans[i]));
        } else if (i == 0) {
            logs::debug(kTarget, "跳过 base 环境 {}: {}", display(root), scans[i].error().fmt_display());
        } else {
            logs::debug(kTarget, "跳过 env {}: {}", display(prefixes[i]), scans[i].error().fmt_display());
        }
    }
    if (installation.environments.empty()) {
        return fail(AppError::conda(fmt::format("未在 {} 下解析到有效 Conda 环境", display(root))));
    }
    return installation;
}

}  // namespace

void describe(json::RecordSchema<ScanCondaArgs>& schema) {
    schema.named("ScanCondaArgs", "orbiquill_lib::services::dashboard::conda::detect_conda", " 前端入参：物理卷名称。");
    schema.also_read_from_array();
    schema.field("volumeName", &ScanCondaArgs::volume_name);
}

// The four long words match anywhere in the name, so `my-Miniconda3-old` counts. The mamba names
// must match whole or be followed by a dash: `micromamba-2` counts, `mamba2` does not, which keeps
// unrelated names out.
bool is_known_conda_root_name(std::string_view name) {
    const auto lower = text::to_ascii_lower(name);
    for (const std::string_view word : {"miniconda", "anaconda", "mambaforge", "miniforge"}) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return lower == "mamba" || lower == "micromamba" || lower.starts_with("mamba-") || lower.starts_with("micromamba-");
}

// Tries the Unix and Windows folder layouts and last the root itself, where a lone `micromamba`
// binary may lie. It looks for a file of that name and does not test whether it can be run.
bool root_has_conda_executable(const fs::path& root) {
    for (const auto& folder : {root / "bin", root / "condabin", root / "Scripts", root / "Library" / "bin", root}) {
        for (const auto name : kRootExecutables) {
            if (is_file(folder / name)) return true;
        }
    }
    return false;
}

bool sandbox_has_conda_executable(const fs::path& sandbox_root) {
    const auto bin = sandbox_root / "mamba" / "bin";
    return std::any_of(std::begin(kSandboxExecutables), std::end(kSandboxExecutables),
                       [&bin](std::string_view name) { return is_file(bin / name); });
}

// Resolving links first means that a root reached by two paths is kept once, at its first place in
// `roots`. The insert copies the path, so it can still be moved into `roots` afterwards.
void add_conda_root(CondaRootWalk& walk, const fs::path& folder) {
    auto canonical = canonical_or_same(folder);
    if (walk.seen.insert(canonical).second) walk.roots.push_back(std::move(canonical));
}

// Looks only at folders with a known conda name, so the many ordinary programs here cost no deep
// walk. A match without `conda-meta` may be a wrapper folder around the real root, so the general
// walk goes on inside it with one level less.
void scan_program_folder(const fs::path& folder, std::uint32_t depth, CondaRootWalk& walk) {
    if (depth == 0) return;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto& path = it->path();
        if (!is_folder(path) || !is_known_conda_root_name(text::to_utf8_lossy(path.filename().string()))) continue;
        if (!walkable(path, walk)) continue;
        if (has_conda_meta(path)) {
            note_root_executable(walk, path);
            add_conda_root(walk, path);
        } else {
            find_conda_roots(path, depth - 1, walk);
        }
    }
}

// Examines the entries of `folder`, never `folder` itself. Starting from depth 5, a root at
// `a/b/c/d/e` below the mount path is still found: `e` is examined at depth 1, and the call for
// its contents would return at depth 0.
void find_conda_roots(const fs::path& folder, std::uint32_t depth, CondaRootWalk& walk) {
    if (depth == 0) return;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto& path = it->path();
        const auto name = text::to_utf8_lossy(path.filename().string());
        std::error_code type_error;
        // `fs::status` follows links, so a linked folder is walked like a real one. A link back to
        // a parent cannot loop forever because the depth runs out.
        const auto status = fs::status(path, type_error);
        // A separate error code keeps one unreadable entry from ending the listing, as setting
        // `error` would.
        if (type_error) continue;
        if (fs::exists(status) && !fs::is_directory(status)) {
            // The flag is tested before the name, so at most one file is logged here per scan.
            // Lower-casing lets `Conda.EXE` match.
            if (!name.empty() && !walk.is_exe && one_of(text::to_ascii_lower(name), kExecutableNames)) {
                walk.is_exe = true;
                logs::debug(kTarget, "发现 Conda 工具可执行文件: {}", display(path));
            }
            continue;
        }
        if (!fs::is_directory(status)) continue;
        if (!name.empty()) {
            const auto lower = text::to_ascii_lower(name);
            if (name.starts_with('.') || one_of(name, kSkippedNames) || one_of(lower, kSkippedLowerNames)) continue;
            if (one_of(lower, kProgramFolders)) {
                // Entering the program folder uses up a level, just as entering an ordinary folder
                // does.
                if (walkable(path, walk)) scan_program_folder(path, depth - 1, walk);
                continue;
            }
        }
        if (!walkable(path, walk)) continue;
        if (has_conda_meta(path)) {
            note_root_executable(walk, path);
            add_conda_root(walk, path);
            // The walk stops at a root. Its `envs` are picked up later by `scan_walk_root`; going
            // on would report them as installations of their own.
            continue;
        }
        // A folder with a conda name but no `conda-meta` can still hold the executable, so it may
        // set the flag without becoming a root.
        if (!walk.is_exe && is_known_conda_root_name(name)) note_root_executable(walk, path);
        find_conda_roots(path, depth - 1, walk);
    }
}

// A folder that cannot be listed gives an empty result, and an error midway keeps what was found
// so far.
std::vector<fs::path> list_env_dirs_with_conda_meta(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto path = folder / it->path().filename();
        if (is_folder(path) && has_conda_meta(path)) found.push_back(path);
    }
    return found;
}

// Both sides are resolved before comparing, so a link in either path does not hide the
// containment. With no roots the answer is false.
bool is_under_any_root(const fs::path& path, std::span<const fs::path> roots) {
    const auto canonical = canonical_or_same(path);
    return std::any_of(roots.begin(), roots.end(), [&canonical](const fs::path& root) {
        return platform::path_within(canonical_or_same(root), canonical);
    });
}

bool data_root_on_volume(const fs::path& data_root, std::span<const fs::path> mount_paths, const VolumeLayout& layout) {
    if (!is_under_any_root(data_root, mount_paths)) return false;
    const auto volume = platform::volume_holding(canonical_or_same(data_root), layout.volumes);
    // With no known volume to contradict it, lying under a mount path is enough.
    if (!volume) return true;
    const auto& own = layout.volumes[*volume].mount_paths;
    // Being under a mount path does not settle it. For mount path `/` and a data root held by the
    // volume mounted at `/data`, the first test passes, but that volume's own list lacks `/`, so
    // the answer is false.
    return std::any_of(mount_paths.begin(), mount_paths.end(), [&own](const fs::path& mount_path) {
        return std::find(own.begin(), own.end(), mount_path) != own.end();
    });
}

void log_conda_installation(const CondaInstallationInfo& installation) {
    logs::info(kTarget, "发现 Conda 安装: root={}, version={}", installation.root, installation.conda_version);
    for (const auto& env : installation.environments) {
        logs::info(kTarget, "  env={} python={} ({}) packages={} disk={} bytes", env.name, env.python_path,
                   env.python_version, env.package_count, env.disk_usage_bytes);
    }
}

std::vector<Result<CondaEnvironmentInfo>> scan_environments(std::span<const fs::path> prefixes,
                                                            const VolumeLayout* layout) {
    // Sized up front so that each task writes only its own slot, which needs no lock and keeps the
    // order of the prefixes. The initial failure is a filler that each task replaces.
    std::vector<Result<CondaEnvironmentInfo>> results(prefixes.size(), fail(AppError::other("")));
    for_each_index_in_parallel(prefixes.size(), [&](std::size_t i) {
        try {
            results[i] = scan_conda_environment(prefixes[i], layout);
        } catch (...) {
            results[i] = fail(AppError::other(logs::current_exception_reason()));
        }
    });
    return results;
}

Result<CondaInstallationInfo> scan_sandbox_environments(const fs::path& sandbox_root, const VolumeLayout* layout) {
    std::vector<fs::path> prefixes{sandbox_root / "env"};
    std::vector<fs::path> envs;
    std::error_code error;
    for (fs::directory_iterator it(sandbox_root / "envs", error), end; !error && it != end; it.increment(error)) {
        if (is_folder(it->path())) envs.push_back(it->path());
    }
    // Directory listing order is unspecified, so sorting gives a stable order from scan to scan.
    std::sort(envs.begin(), envs.end());
    prefixes.insert(prefixes.end(), envs.begin(), envs.end());
    // Runs before the scans so that `prefixes` and `scans` share their indexes.
    std::erase_if(prefixes, [](const fs::path& prefix) { return !has_conda_meta(prefix); });

    auto scans = scan_environments(prefixes, layout);
    CondaInstallationInfo installation{.root = display(sandbox_root),
                                       .conda_version = "micromamba",
                                       .on_removable_media = is_off_system_drive(sandbox_root, layout)};
    for (std::size_t i = 0; i < scans.size(); ++i) {
        if (!scans[i]) {
            logs::debug(kTarget, "跳过沙箱环境 {}: {}", display(prefixes[i]), scans[i].error().fmt_display());
            continue;
        }
        auto& env = *scans[i];
        // Compared by path, not by index 0, because `env` may have been erased above. The deep
        // scan names environments after their folder, so the sandbox's own name and base mark are
        // set here.
        if (prefixes[i] == sandbox_root / "env") {
            env.name = "orbiquill";
            env.is_base = true;
        }
        // Replaces the kind that the scan derived from the path: whatever is listed under a
        // sandbox counts as sandboxed.
        env.location_kind = kLocationSandbox;
        installation.environments.push_back(std::move(env));
    }
    if (installation.environments.empty()) {
        return fail(AppError::conda(fmt::format("沙箱目录下未发现有效环境: {}", display(sandbox_root))));
    }
    logs::info(kTarget, "沙箱扫描完成: root={} envs={}", display(sandbox_root), installation.environments.size());
    return installation;
}

Result<CondaScanResult> scan_conda_volume(std::string_view volume_name) {
    const std::string name(text::trim(volume_name));
    if (name.empty()) return fail(AppError::conda("卷名称不能为空"));
    logs::info(kTarget, "正在扫描卷 {} 上的 Conda 环境", name);
    OQ_TRY_ASSIGN(const auto mount_paths, sandbox::resolve_volume_mount_paths(name));
    const auto layout = VolumeLayout::current();

    CondaRootWalk walk;
    for (const auto& mount_path : mount_paths) {
        // Device and mount list are set anew for each mount path, since what counts as another
        // mount changes with it. Roots, `seen` and the executable flag carry over, so a root
        // reachable from two mount paths is kept once.
        walk.device = platform::device_number(mount_path).value_or(0);
        walk.other_mounts.clear();
        for (const auto& volume : layout.volumes) {
            for (const auto& other : volume.mount_paths) {
                if (other != mount_path) walk.other_mounts.insert(other);
            }
        }
        find_conda_roots(mount_path, kRootWalkDepth, walk);
    }

    Found found;
    std::vector<fs::path> sandbox_roots;
    const auto data_root = sandbox::resolve_data_root();
    if (data_root_on_volume(data_root, mount_paths, layout)) {
        if (sandbox_has_conda_executable(data_root)) walk.is_exe = true;
        auto sandbox = scan_sandbox_environments(data_root, &layout);
        if (!sandbox) {
            logs::debug(kTarget, "应用沙箱无可展示环境: {}", sandbox.error().fmt_display());
        } else {
            // Must come before `accept`, which is handed the moved installation. The root is
            // recorded only after a successful scan, so when the sandbox yields nothing, roots
            // found by the walk below it are still tried.
            sandbox_roots.push_back(canonical_or_same(sandbox->root));
            OQ_TRY(accept(found, std::move(*sandbox)));
        }
    }
    for (const auto& mount_path : mount_paths) {
        if (sandbox::is_system_drive_root(mount_path)) continue;
        const auto sandbox_root = mount_path / sandbox::kSandboxFolderName;
        // Asked before the folder test and apart from the scan, so an executable is reported even
        // when the sandbox holds no environment yet.
        if (sandbox_has_conda_executable(sandbox_root)) walk.is_exe = true;
        if (!is_folder(sandbox_root)) continue;
        const auto canonical = canonical_or_same(sandbox_root);
        // The data root may be this very folder, or two mount paths may lead to it; either way it
        // is scanned once.
        if (std::find(sandbox_roots.begin(), sandbox_roots.end(), canonical) != sandbox_roots.end()) continue;
        auto sandbox = scan_sandbox_environments(sandbox_root, &layout);
        if (!sandbox) {
            logs::debug(kTarget, "卷沙箱 {} 无可展示环境: {}", display(sandbox_root), sandbox.error().fmt_display());
            continue;
        }
        sandbox_roots.push_back(canonical);
        OQ_TRY(accept(found, std::move(*sandbox)));
    }
    for (const auto& root : walk.roots) {
        const auto canonical = canonical_or_same(root);
        // The walk passes over folders named `Orbiquill`, but a data root with another name is
        // entered, and its environments turn up as roots. They were reported with their sandbox
        // already.
        if (std::any_of(sandbox_roots.begin(), sandbox_roots.end(),
                        [&canonical](const fs::path& sandbox) { return platform::path_within(sandbox, canonical); })) {
            continue;
        }
        note_root_executable(walk, root);
        auto installation = scan_walk_root(root, layout);
        if (!installation) {
            logs::debug(kTarget, "跳过无效 Conda 路径 {}: {}", display(root), installation.error().fmt_display());
            continue;
        }
        OQ_TRY(accept(found, std::move(*installation)));
    }

    // The two flags are independent: an executable without environments gives `is_exe` true and
    // `is_env` false.
    CondaScanResult result{.volume_name = name,
                           .installations = std::move(found.installations),
                           .total_envs = found.total_envs,
                           .is_exe = walk.is_exe,
                           .is_env = found.total_envs != 0};
    for (const auto& mount_path : mount_paths) result.mount_paths.push_back(display(mount_path));
    logs::info(kTarget, "卷 {} 扫描完成: is_exe={} is_env={} total_envs={}", name, result.is_exe, result.is_env,
               result.total_envs);
    return result;
}

}  // namespace orbiquill::conda

/*
 * Builds the arguments and environment for running pip through a prefix's own interpreter, and
 * looks up what is already installed there. install_pip_packages joins the pieces: cache folder,
 * interpreter, index address, arguments, then one blocking process. A missing interpreter or an
 * unresolved index ends it before any process starts. The version lookup runs no pip at all; it
 * reads the metadata folders in site-packages.
 */
#include "features/environments/pip_installer.h"

#include <fmt/format.h>

#include <algorithm>

#include "features/discovery/site_packages.h"
#include "features/packages/package_name.h"
#include "overrides.h"
#include "sandbox/locations.h"
#include "util/text.h"

namespace orbiquill::conda {

platform::EnvironmentPairs pip_child_env(const fs::path& sandbox_root) {
    // Variables of the PIP_ form override pip's configuration files, so PIP_USER=0 holds even
    // where such a file asks for per-user installs.
    return {{"PYTHONNOUSERSITE", "1"},
            {"PIP_USER", "0"},
            {"PIP_CACHE_DIR", display(pip_cache_dir(sandbox_root))},
            {"PYTHONPATH", ""}};
}

fs::path pip_cache_dir(const fs::path& sandbox_root) {
    return sandbox::resolve_mamba_root(sandbox_root) / "pip-cache";
}

Result<fs::path> ensure_pip_cache_dir(const fs::path& sandbox_root) {
    auto folder = pip_cache_dir(sandbox_root);
    if (const auto made = ensure_directory(folder); !made) {
        return fail(AppError::io(fmt::format("无法创建 pip 缓存目录 {}: {}", display(folder), made.error().message())));
    }
    return folder;
}

Result<fs::path> find_env_python(const fs::path& prefix) {
    auto python = prefix / "bin/python";
    if (is_file(python)) return python;
    return fail(AppError::conda("未找到环境内 Python: " + display(prefix)));
}

Result<std::string> pypi_index_url() {
    // Trailing slashes are dropped first, so a base ending in "/" or "//" still gets a single
    // slash before "simple".
    OQ_TRY_ASSIGN(std::string base, overrides::kPypiIndex.resolve());
    while (base.ends_with('/')) base.pop_back();
    return base + "/simple";
}

std::vector<std::string> pip_install_args(const std::vector<std::string>& specs, std::string_view index_url) {
    std::vector<std::string> args{"-m",          "pip",
                                  "install",     "--no-input",
                                  "--no-user",   "--disable-pip-version-check",
                                  "--index-url", std::string(index_url)};
    args.insert(args.end(), specs.begin(), specs.end());
    return args;
}

std::vector<std::string> pip_uninstall_args(const std::vector<std::string>& names) {
    // -y skips pip's confirmation prompt, so the run does not wait for an answer.
    std::vector<std::string> args{"-m", "pip", "uninstall", "-y", "--disable-pip-version-check"};
    args.insert(args.end(), names.begin(), names.end());
    return args;
}

Result<> install_pip_packages(const fs::path& prefix, const fs::path& sandbox_root,
                              const std::vector<std::string>& specs, std::optional<std::chrono::seconds> limit,
                              const platform::FileLock* held_lock) {
    if (specs.empty()) return {};
    // The cache only saves downloads, so failing to create its folder does not stop the install.
    std::ignore = ensure_pip_cache_dir(sandbox_root);
    OQ_TRY_ASSIGN(auto python, find_env_python(prefix));
    OQ_TRY_ASSIGN(const auto index_url, pypi_index_url());
    const platform::ProcessCommand command{.program = python,
                                           .args = pip_install_args(specs, index_url),
                                           .env = pip_child_env(sandbox_root),
                                           .held_lock = held_lock};
    // No value here means that the run itself failed. A pip that ran and ended with an error is
    // recognised by its exit status below, and its error stream becomes the message.
    const auto output = platform::run_process(command, {}, limit);
    if (!output) return fail(AppError::conda("启动环境内 pip 失败: " + output.error().message()));
    if (!output->status.success())
        return fail(AppError::conda("pip install 失败: " + text::to_utf8_lossy(output->err)));
    return {};
}

}  // namespace orbiquill::conda

namespace orbiquill::conda {

std::optional<std::string> find_pip_package_version(const fs::path& prefix,
                                                    const std::vector<std::string>& candidates) {
    std::vector<std::string> wanted;
    for (const auto& candidate : candidates) wanted.push_back(normalize_package_name(candidate));
    // all_of is also true for an empty list, so having no candidates ends here just as having only
    // empty names does.
    if (std::ranges::all_of(wanted, &std::string::empty)) return std::nullopt;

    for (const auto& dir : site_packages_dirs(prefix)) {
        std::error_code error;
        // An error while listing ends this directory only; the search goes on with the next one.
        for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
            const auto file_name = it->path().filename().string();
            std::error_code type_error;
            // The name checks come before the file system query. If the query fails, is_directory
            // gives false and the entry is skipped.
            if (!is_metadata_name(file_name) || !text::is_valid_utf8(file_name) || !it->is_directory(type_error)) {
                continue;
            }
            auto metadata = read_dist_metadata(it->path());
            if (!metadata) continue;
            // Both sides go through the same normalisation, so spellings that it treats as equal
            // match.
            const auto name = normalize_package_name(metadata->name);
            if (std::ranges::find(wanted, name) != wanted.end()) return std::move(metadata->version);
        }
    }
    return std::nullopt;
}

}  // namespace orbiquill::conda

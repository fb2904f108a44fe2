/*
 * Checks a parsed manifest against fixed lists and rules and returns what is left, together with
 * warnings about what was changed. read_env_manifest parses the text and hands it to
 * clean_env_manifest, which runs a ManifestCleaner once; its steps all write into the same
 * cleaned_ result. Conda entries are split, trimmed, checked and gathered by name, while accepted
 * pip entries go straight into the manifest. A rejected entry is dropped with a warning. Cleaning
 * fails only when no conda package remains, the Python version is unsupported or the override is
 * not a valid name.
 */
#include "features/environments/env_manifest_cleaning.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "features/discovery/python_version.h"
#include "features/packages/geo_catalog.h"
#include "features/packages/package_name.h"
#include "platform/system.h"
#include "sandbox/env_name.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

constexpr std::size_t kMaxPipVersionBytes = 64;

struct CondaEntry {
    EnvDependency dependency;
    bool stripped;  // of a build string or a version constraint
};

bool names_package_file(std::string_view entry) {
    return entry.ends_with(".conda") || entry.ends_with(".tar.bz2");
}

// Reduces "name", "name=version", "name=version=build" or a name with constraints to name and version.
std::optional<CondaEntry> split_conda_entry(std::string_view entry) {
    // Refused before the split, since an address may itself contain "=" and would otherwise be cut
    // into a plausible name and version.
    if (text::contains(entry, "://") || names_package_file(entry)) return std::nullopt;
    auto pieces = text::split(entry, '=');
    // With the empty pieces gone, "numpy==1.26" reads the same as "numpy=1.26", and "numpy=" is a
    // name without a version.
    std::erase(pieces, "");
    if (pieces.empty()) return std::nullopt;

    auto name = text::trim(pieces[0]);
    // The split at "=" leaves the operator on the name: "numpy>=1.20,<2" gives "numpy>" and
    // "1.20,<2". The name is then cut to "numpy" and the version is not used, because a range has
    // no single version to pin.
    const bool constrained = text::contains_any(name, " !*<>|~");
    if (constrained) name = text::trim(name.substr(0, name.find_first_of(" !,<>~|")));
    if (name.empty()) return std::nullopt;

    EnvDependency dependency{.name = text::to_ascii_lower(name)};
    if (!constrained && pieces.size() > 1) {
        const auto version = pieces[1];
        dependency.version = dependency.name == "python"
                                 ? normalize_python_pin(version)
                                 : std::string(text::trim(version.substr(0, version.find('+'))));
    }
    // "numpy=1.26=py311_0" has three pieces: the third, the build, is left behind and only sets
    // the flag.
    return CondaEntry{std::move(dependency), constrained || pieces.size() > 2};
}

// Whether the version lost a damaged tail.
bool trim_damaged_tail(EnvDependency& dependency) {
    auto trimmed = without_damaged_tail(dependency.version);
    if (trimmed == dependency.version) return false;
    dependency.version = std::move(trimmed);
    return true;
}

// Python's version is replaced by a supported one before it is written.
bool is_safe_to_write(const EnvDependency& dependency) {
    // A python entry thus gets past this check with whatever pin it has, and supported_python
    // later maps the pin or fails the import.
    return dependency.name == "python" || is_safe_conda_entry(dependency.name, dependency.version);
}

// Accepts only "name" and "name==version" of a whitelisted package: no option, address, extra or range. A package
// may be named as the index knows it ("torch"); it is kept under the catalogue's name.
std::optional<EnvDependency> accept_pip_entry(std::string_view entry) {
    // A space anywhere refuses the entry, which rules out options with an argument and also "torch
    // == 2.1".
    if (text::contains(entry, " ") || text::contains(text::to_ascii_lower(entry), "git+")) return std::nullopt;

    // Text with another operator or an extra has no "==" to cut at, so it stays whole as the name
    // and must face the name checks below like that.
    const auto pin = entry.find("==");
    EnvDependency dependency{.name = text::to_ascii_lower(text::trim(entry.substr(0, pin)))};
    if (auto catalogue_name = catalogue_name_of_distribution(dependency.name)) dependency.name = *catalogue_name;
    if (!is_valid_package_name(dependency.name) || !is_pypi_only_package(dependency.name)) return std::nullopt;
    if (pin == std::string_view::npos) return dependency;

    const auto version = text::trim(entry.substr(pin + 2));
    // "torch==" is refused rather than read as unpinned. "torch===2.0" leaves "=2.0" as the
    // version and fails on the "=".
    if (version.empty() || !is_safe_pip_version(version)) return std::nullopt;
    dependency.version = version;
    return dependency;
}

// Good for one manifest: clean can only be called on a temporary or a moved object, and it moves
// the result out.
class ManifestCleaner {
public:
    // Warnings come in the order of these steps.
    Result<CleanedEnvManifest> clean(const ParsedEnvManifest& parsed, std::string_view name_override) && {
        if (parsed.prefix_seen) warn("已忽略 prefix 字段（导入始终写入 Orbiquill 沙箱）");
        choose_channels(parsed.channels);
        OQ_TRY(choose_dependencies(parsed));
        OQ_TRY(choose_name(parsed.name, name_override));
        // builds_stripped is set while the conda entries are read, so this has to come after
        // choose_dependencies. One warning covers all the entries concerned.
        if (cleaned_.builds_stripped) warn("已剥离 build / 硬钉，改为 name=version 以便跨平台求解");
        compare_platforms(parsed.source_platform_hint);
        return std::move(cleaned_);
    }

private:
    template <class... Args>
    void warn(fmt::format_string<Args...> format, Args&&... args) {
        // Text from the manifest is passed only as an argument, never as the format, so braces in
        // it are printed as they are.
        cleaned_.warnings.push_back(fmt::format(format, std::forward<Args>(args)...));
    }

    void choose_channels(const std::vector<std::string>& requested) {
        auto& channels = cleaned_.manifest.channels;
        // conda-forge is put in whether requested or not, and stands first, where conda gives a
        // channel the highest priority. A request for it is then skipped as a duplicate, without a
        // warning.
        channels = {"conda-forge"};
        for (const auto& channel : requested) {
            const auto name = normalize_channel(channel);
            if (name.empty() || std::ranges::find(channels, name) != channels.end()) continue;
            if (name == "defaults") {
                channels.push_back(name);
            } else {
                warn("已丢弃非白名单通道: {}", name);
            }
        }
    }

    Result<> choose_dependencies(const ParsedEnvManifest& parsed) {
        auto& manifest = cleaned_.manifest;
        for (const auto& [kind, entry] : parsed.dependencies) {
            if (kind == ManifestDependency::Kind::Conda) {
                add_conda_entry(entry);
            } else if (auto dependency = accept_pip_entry(unquote_value(entry))) {
                // Trimming after acceptance only shortens a version that has passed. "torch==." is
                // accepted with the version "." and ends up unpinned.
                if (trim_damaged_tail(*dependency)) warn_trimmed(entry);
                manifest.pip_dependencies.push_back(std::move(*dependency));
            } else {
                warn("已丢弃未在白名单中的 pip 依赖: {}", entry);
            }
        }
        // A package that add_conda_entry moved over from the conda section also fills the pip
        // list, and so keeps this flag false.
        cleaned_.pip_section_dropped = parsed.pip_section_seen && manifest.pip_dependencies.empty();
        if (cleaned_.pip_section_dropped) warn("已丢弃 pip 依赖段（仅支持注册表白名单包）");
        // This must come before the lookup below, which inserts "python" and would leave the map
        // never empty. Pip packages alone do not satisfy it.
        if (conda_versions_.empty()) return fail(AppError::conda("清洗后没有任何可安装的 conda 依赖"));

        // The lookup creates an empty version when the manifest has no python, and
        // supported_python turns that into the default. The reference stays valid because map
        // nodes do not move.
        auto& python = conda_versions_["python"];
        OQ_TRY_ASSIGN(python, supported_python(python));
        manifest.python_version = python;

        // The map yields the packages by name; the sort that follows moves python to the front.
        for (const auto& [name, version] : conda_versions_) manifest.conda_dependencies.push_back({name, version});
        sort_manifest_dependencies(manifest.conda_dependencies);
        return {};
    }

    void add_conda_entry(std::string_view entry) {
        auto split = split_conda_entry(unquote_value(entry));
        if (!split) return warn_unrecognised(entry);
        cleaned_.builds_stripped |= split->stripped;

        auto& dependency = split->dependency;
        // Trimmed before the safety check, which must see the version as it will be written.
        const bool trimmed = dependency.name != "python" && trim_damaged_tail(dependency);
        // Asked before the name rules, so that a virtual package such as "__glibc" is reported as
        // tied to a platform, whatever those rules say of its name.
        if (is_platform_only_package(dependency.name)) {
            warn("已剔除平台专属包: {}", dependency.name);
        } else if (!is_valid_package_name(dependency.name)) {
            warn("已跳过非法包名: {}", dependency.name);
        } else if (!is_safe_to_write(dependency)) {
            warn_unrecognised(entry);
        } else {
            // Reported only for a package that is kept; a dropped one has had its own warning
            // already.
            if (trimmed) warn_trimmed(entry);
            if (is_pypi_only_package(dependency.name)) {
                warn("已将 {} 从 conda 段改走 pip 白名单", dependency.name);
                cleaned_.manifest.pip_dependencies.push_back(dependency);
            } else {
                conda_versions_[dependency.name] = dependency.version;
            }
        }
    }

    void warn_unrecognised(std::string_view entry) { warn("已跳过无法识别的依赖: {}", entry); }
    void warn_trimmed(std::string_view entry) { warn("已去掉版本末尾的分隔符: {}", entry); }

    // Gives the first supported version that the pin begins with: if "3.11" is in the list,
    // "3.11.4" becomes "3.11" with a warning. A pin that matches none fails the whole import, as
    // another Python would change what the packages resolve to.
    Result<std::string> supported_python(const std::string& pin) {
        // Also the case for "python>=3.10", because split_conda_entry drops the version of a
        // constrained entry.
        if (pin.empty()) {
            warn("清单未指定 python，默认使用 {}", kDefaultPythonVersion);
            return std::string(kDefaultPythonVersion);
        }
        for (const auto version : kSupportedPythonVersions) {
            if (!pin.starts_with(version)) continue;
            if (pin != version) warn("Python {} 已规范为 {}", pin, version);
            return std::string(version);
        }
        return fail(AppError::conda(
            fmt::format("不支持的 Python 版本 '{}'，可选: {}", pin, fmt::join(kSupportedPythonVersions, ", "))));
    }

    // An override is the user's explicit choice, so an invalid one fails the import. An invalid
    // name in the manifest does not: a suggestion takes its place and name_valid_for_sandbox stays
    // false, which tells the caller that the name is only proposed.
    Result<> choose_name(std::string_view written, std::string_view name_override) {
        const auto& original = cleaned_.original_name = text::trim(written);
        auto& name = cleaned_.manifest.name;

        if (!text::is_blank(name_override)) {
            OQ_TRY_ASSIGN(name, sandbox::validate_import_env_name(name_override));
            cleaned_.name_valid_for_sandbox = true;
            if (!original.empty() && original != name) warn("环境名已覆盖为 '{}'（原清单: '{}'）", name, original);
        } else if (sandbox::validate_import_env_name(original)) {
            name = original;
            cleaned_.name_valid_for_sandbox = true;
        } else {
            name = sandbox::suggest_env_name(original);
            if (!original.empty())
                warn("原环境名 '{}' 不符合沙箱规则，建议覆盖为合法名称（候选: '{}'）", original, name);
        }
        return {};
    }

    void compare_platforms(const std::optional<std::string>& hint) {
        // The cleaned manifest carries this machine's platform, since its packages are solved
        // here; the one the file named survives only as the hint.
        const auto& current = cleaned_.manifest.source_platform = platform::conda_platform_tag();
        cleaned_.source_platform_hint = hint;
        if (hint && *hint != current) warn("源平台为 {}，当前为 {}，将按本机重新下载原生库", *hint, current);
    }

    CleanedEnvManifest cleaned_;
    std::map<std::string, std::string> conda_versions_;  // by name; a later entry replaces an earlier one
};

}  // namespace

Result<CleanedEnvManifest> clean_env_manifest(const ParsedEnvManifest& parsed,
                                              const std::optional<std::string>& env_name_override) {
    return ManifestCleaner().clean(parsed, env_name_override.value_or(""));
}

Result<CleanedEnvManifest> read_env_manifest(std::string_view yaml,
                                             const std::optional<std::string>& env_name_override) {
    OQ_TRY_ASSIGN(const auto parsed, parse_env_manifest(yaml));
    return clean_env_manifest(parsed, env_name_override);
}

bool is_safe_conda_entry(std::string_view name, std::string_view version) {
    // A written line ends with the version, or with the name when there is no version, so only
    // that part can make it look like a package file. The characters of the name are not examined
    // here; add_conda_entry has is_valid_package_name do that first.
    return text::is_alphanumeric_or(version, "._-*=<>!,") && !names_package_file(version.empty() ? name : version);
}

bool is_safe_pip_version(std::string_view version) {
    return version.size() <= kMaxPipVersionBytes && text::is_alphanumeric_or(version, "+-._");
}

bool is_platform_only_package(std::string_view name) {
    // Prefixes cover families such as "vs2015_runtime" or "ld_impl_linux-64". Short names like
    // "vc" are matched whole instead, as a prefix would also catch "vcrpy". New entries in both
    // tables must be lower case, because the name is lowered before the comparison.
    static constexpr std::array kPrefixes{"__", "vs20", "m2w64-", "msys2-", "ld_impl_"};
    static const std::set<std::string_view> names{// Windows
                                                  "vc", "vc14_runtime", "vs_runtime", "vswhere", "ucrt", "msys2",
                                                  // macOS
                                                  "ld64", "tapi", "cctools", "clang_osx-64", "clang_osx-arm64",
                                                  "clangxx_osx-64", "clangxx_osx-arm64", "compiler-rt",
                                                  "compiler-rt_osx-64", "compiler-rt_osx-arm64",
                                                  // Markers that the solver adds
                                                  "python_abi", "_openmp_mutex"};

    const auto lowered = text::to_ascii_lower(name);
    return names.contains(lowered) ||
           std::ranges::any_of(kPrefixes, [&lowered](const char* prefix) { return lowered.starts_with(prefix); });
}

}  // namespace orbiquill::conda

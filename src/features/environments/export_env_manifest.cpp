// The portable manifest of a scanned environment, and the small rules that the export shares with it.
#include <simdjson.h>

#include <algorithm>
#include <map>
#include <optional>

#include "features/discovery/detect_conda_env.h"
#include "features/environments/env_manifest_cleaning.h"
#include "features/environments/export_env.h"
#include "features/packages/geo_catalog.h"
#include "features/packages/package_name.h"
#include "logs/log.h"
#include "platform/system.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

namespace od = simdjson::ondemand;

using VersionMap = std::map<std::string, std::string>;  // by name in byte order; a later entry replaces an earlier

// An empty piece is not digits, so "3." does not count as major and minor.
bool is_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, text::is_ascii_digit);
}

// "a/b/" names the same as "a/b".
fs::path without_trailing_separator(const fs::path& path) {
    // A path ending in a separator has an empty filename and its parent_path merely drops the
    // separator. A bare root is returned as it is, since it has nothing to drop.
    if (path.has_filename() || !path.has_relative_path()) return path;
    return path.parent_path();
}

// A string trimmed or a number as written; none for anything else or a blank result.
std::optional<std::string> record_text(od::value value) {
    od::json_type type{};
    if (value.type().get(type)) return std::nullopt;
    std::string_view text;
    if (type == od::json_type::string) {
        if (value.get_string().get(text)) return std::nullopt;
    } else if (type == od::json_type::number) {
        // The token keeps a number as written: 3.10 stays "3.10", where a floating-point value
        // would give 3.1. It can carry trailing white space, which the trim below removes.
        text = value.raw_json_token();
    } else {
        return std::nullopt;
    }
    text = text::trim(text);
    if (text.empty()) return std::nullopt;
    // Copied, because the view points into the parser's or the document's buffer, and both are
    // reused or gone by the next record.
    return std::string(text);
}

// Exists only when both values are present and not blank.
struct RequestedRecord {
    std::string name;  // lower case
    std::string spec;
};

// Only "name" and "requested_spec" are kept, so a record with a long file list costs no more than its text.
std::optional<RequestedRecord> read_requested_record(od::parser& parser, const fs::path& file) {
    const auto text = read_environment_file(file, platform::LastLink::Refuse);
    if (!text) return std::nullopt;
    // simdjson reads beyond the end of the text, so it needs this padded copy, which must outlive
    // the document.
    const simdjson::padded_string content(*text);
    od::document document;
    od::object object;
    if (parser.iterate(content).get(document) || document.get_object().get(object)) return std::nullopt;

    std::optional<std::string> name;
    std::optional<std::string> spec;
    // Each value has to be read while the loop stands on its field, as the on-demand parser moves
    // forward through the text. If a key is repeated the last one counts, and a blank last one
    // clears the earlier value.
    for (auto field : object) {
        std::string_view key;
        od::value value;
        // Malformed JSON shows up while walking, not in iterate, so an error here discards the
        // whole record, including values already read.
        if (field.unescaped_key().get(key) || field.value().get(value)) return std::nullopt;
        if (key == "name") {
            name = record_text(value);
        } else if (key == "requested_spec") {
            spec = record_text(value);
        }
    }
    // After the closing brace the parser must be at the end of the text; anything that follows
    // makes the record unusable.
    if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;
    if (!name || !spec) return std::nullopt;
    return RequestedRecord{text::to_ascii_lower(*name), std::move(*spec)};
}

// The whole spec must be one of these words, in any case. "numpy *" is not, so that package still
// counts as requested, though its spec names no version.
bool means_no_spec(std::string_view spec) {
    const auto lowered = text::to_ascii_lower(spec);
    return lowered == "*" || lowered == "none" || lowered == "null" || lowered == "invalid" || lowered == "__unknown__";
}

// The version that a spec such as "numpy>=1.26" or "python 3.11.*" names for the package; empty for none.
std::string version_from_spec(std::string_view name, std::string_view spec) {
    const auto s = text::trim(spec);
    // A spec that does not begin with the package name, such as "conda-forge::numpy", gives no
    // version.
    if (s.size() < name.size() || !text::equals_ignore_ascii_case(s.substr(0, name.size()), name)) return {};
    auto rest = s.substr(name.size());
    while (!rest.empty() && std::string_view("\t !<=>~").find(rest.front()) != std::string_view::npos) {
        rest.remove_prefix(1);
    }
    // Keeps the first version of a constraint and drops the build: "numpy=1.26.4=py311_0" gives
    // "1.26.4". "numpy>=1.26,<2" gives "1.26,", whose comma drop_damaged_tails removes later.
    rest = rest.substr(0, rest.find_first_of(" (<=>|"));
    rest = text::trim(rest);
    while (rest.ends_with('*')) rest.remove_suffix(1);
    if (rest.empty()) return {};
    // For "python 3.11.*" the rest is now "3.11.", which the pin for python shortens to "3.11".
    return portable_version_pin(name, rest);
}

// Applies to the conda list only; packages found on PyPI alone are collected for the pip list in
// build_export_manifest.
bool is_left_out(std::string_view name) {
    return is_platform_only_package(name) || is_pypi_only_package(name);
}

// Empty when the environment has no readable conda-meta or no usable requested spec.
VersionMap requested_versions(const CondaEnvironmentInfo& info,
                              const std::map<std::string, const CondaPackageInfo*>& installed) {
    VersionMap requested;
    const auto prefix = env_dir_from_python_path(info.python_path);
    // An interpreter given without a folder has an empty prefix, and `conda-meta` would then be
    // looked up in the working directory.
    if (!prefix || prefix->empty()) return requested;
    const auto listed = list_directory(*prefix / "conda-meta");
    if (!listed) return requested;

    // One parser serves all files to reuse its buffers. That works because read_requested_record
    // copies out what it needs before the next file is parsed.
    od::parser parser;
    for (const auto& file : *listed) {
        if (file.extension() != ".json") continue;
        const auto record = read_requested_record(parser, file);
        if (!record || is_left_out(record->name) || means_no_spec(record->spec)) continue;

        std::string version;
        if (const auto found = installed.find(record->name); found != installed.end()) {
            // The installed version is preferred to the one in the spec: a request for
            // "numpy>=1.20" with 1.26.4 installed is written as 1.26.4.
            version = portable_version_pin(record->name, found->second->version);
        }
        // Reached when the scan does not list the package or has no version for it. The result may
        // still be empty, and then the name goes out without a version.
        if (version.empty()) version = version_from_spec(record->name, record->spec);
        requested[record->name] = std::move(version);
    }
    return requested;
}

// The fallback when no requested spec is found: what the scan lists, dependencies of dependencies
// included, apart from the packages left out below.
VersionMap soft_pins(const CondaEnvironmentInfo& info) {
    VersionMap pins;
    for (const auto& package : info.packages) {
        const auto name = text::to_ascii_lower(text::trim(package.name));
        if (name.empty() || is_left_out(name) || text::equals_ignore_ascii_case(package.channel, "pypi")) continue;
        pins[name] = portable_version_pin(name, package.version);
    }
    return pins;
}

// A known interpreter version replaces whatever the list says for python, and adds python when the
// list lacks it. Without one, an existing version is merely shortened to major.minor. The new
// entry goes to the end, so the list must be sorted afterwards.
void pin_python(std::vector<EnvDependency>& dependencies, const std::string& pin) {
    bool named = false;
    for (auto& [name, version] : dependencies) {
        if (name != "python") continue;
        named = true;
        if (!pin.empty()) {
            version = pin;
        } else if (!version.empty()) {
            version = python_minor_pin(version);
        }
    }
    if (!named && !pin.empty()) dependencies.push_back({"python", pin});
}

// Gives "conda-forge" alone or followed by "defaults". Other channels found in the scan are
// dropped.
std::vector<std::string> export_channels(const CondaEnvironmentInfo& info) {
    std::vector<std::string> channels{"conda-forge"};
    for (const auto& package : info.packages) {
        const auto channel = text::to_ascii_lower(text::trim(package.channel));
        if (channel.empty()) continue;
        auto name = normalize_channel(channel);
        if (name != "defaults" && name != "conda-forge") continue;
        if (std::ranges::find(channels, name) == channels.end()) channels.push_back(std::move(name));
    }
    return channels;
}

// Must run before the two checks below, so that they judge the version that will be written.
void drop_damaged_tails(std::vector<EnvDependency>& dependencies) {
    for (auto& dependency : dependencies) dependency.version = without_damaged_tail(dependency.version);
}

// A name or version from a record that could read as more than a pin stays out of the file.
template <class Check>
void drop_unsafe(std::vector<EnvDependency>& dependencies, std::string_view section, Check is_safe_version) {
    // Removes the entry altogether, unlike drop_unsolvable_versions, because the name itself may
    // be what is unfit. The check gets the whole entry, since for conda the name and version are
    // judged together.
    std::erase_if(dependencies, [&](const EnvDependency& dependency) {
        if (is_valid_package_name(dependency.name) && is_safe_version(dependency)) return false;
        logs::warn(kExportEnvLogTarget, "已跳过无法安全写出的{}依赖: {} {}", section,
                   text::debug_quote(dependency.name), text::debug_quote(dependency.version));
        return true;
    });
}

// A version that the solver would refuse leaves the name alone, as a record without a version does.
template <class Check>
void drop_unsolvable_versions(std::vector<EnvDependency>& dependencies, std::string_view section, Check is_solvable) {
    // An empty version is left alone, as it already means the bare name.
    for (auto& [name, version] : dependencies) {
        if (version.empty() || is_solvable(version)) continue;
        logs::warn(kExportEnvLogTarget, "已去掉求解器无法识别的{}版本，仅写出包名: {} {}", section,
                   text::debug_quote(name), text::debug_quote(version));
        version.clear();
    }
}

}  // namespace

// Works on the text of the path alone. `/s/envs/demo/bin/python` and `/s/envs/demo/python` both
// give `/s/envs/demo`; a path such as `/` has no last name and fails.
Result<fs::path> env_dir_from_python_path(const fs::path& python) {
    const auto error = [] { return fail(AppError::conda("无法从 pythonPath 解析环境目录")); };
    const fs::path path = without_trailing_separator(python);
    if (!path.has_filename()) return error();
    fs::path parent = path.parent_path();
    const auto last = text::to_ascii_lower(parent.filename().string());
    if (last == "bin" || last == "scripts") parent = parent.parent_path();
    return parent;
}

// "3d tools" becomes "e3d_tools". A name with nothing that can be kept, for example one written
// wholly in Chinese characters, becomes the fixed name at the end.
std::string portable_env_name(std::string_view name) {
    const auto trimmed = text::trim(name);
    std::string portable;
    if (!trimmed.empty() && text::is_ascii_digit(trimmed.front())) portable += 'e';
    for (const char c : trimmed) {
        // Bytes of other characters are never ASCII, so they fall out with them.
        if (text::is_ascii_alphanumeric(c) || c == '-' || c == '_') {
            portable += c;
        } else if (c == ' ') {
            portable += '_';
        }
    }
    return portable.empty() ? "orbiquill_env" : portable;
}

std::string portable_version_pin(std::string_view name, std::string_view version) {
    const auto v = text::trim(version);
    if (v.empty()) return {};
    // The name is compared exactly, so callers pass it in lower case.
    if (name == "python") return python_minor_pin(v);
    // "2.1.0+cu121" gives "2.1.0"; without a "+" the whole version is kept.
    return std::string(text::trim(v.substr(0, v.find('+'))));
}

std::string python_minor_pin(std::string_view version) {
    auto v = text::trim(version);
    while (v.starts_with("python=")) v.remove_prefix(std::string_view("python=").size());
    v = text::trim(v);
    if (v.empty()) return {};
    const auto pieces = text::split(v, '.');
    // "3.11.9" gives "3.11". "3" and "3.12rc1" fail both tests and are returned whole.
    if (pieces.size() >= 2 && is_digits(pieces[0]) && is_digits(pieces[1])) {
        return std::string(pieces[0]) + '.' + std::string(pieces[1]);
    }
    if (pieces.size() >= 2 && std::ranges::all_of(v, [](char c) { return c == '.' || text::is_ascii_digit(c); })) {
        return std::string(pieces[0]) + '.' + std::string(pieces[1]);
    }
    return std::string(v);
}

// Chooses between requested and installed packages, settles python, then sorts, tidies and filters
// the conda list; the pip list is built separately from the scan and filtered in the same order.
// Entries dropped on the way leave a warning in the log rather than an error.
EnvManifest build_export_manifest(const CondaEnvironmentInfo& info) {
    std::map<std::string, const CondaPackageInfo*> installed;
    // The pointers refer into info.packages, which must stay unchanged while this map is in use.
    for (const auto& package : info.packages) installed[text::to_ascii_lower(package.name)] = &package;

    EnvManifest manifest;
    auto versions = requested_versions(info, installed);
    // Must be noted before the fallback fills the same map.
    manifest.requested_only = !versions.empty();
    if (versions.empty()) versions = soft_pins(info);
    auto& conda = manifest.conda_dependencies;
    for (auto& [name, version] : versions) conda.push_back({name, std::move(version)});

    // The scan's word for an interpreter whose version it did not find is no version.
    const auto pin = info.python_version == "unknown" ? std::string() : python_minor_pin(info.python_version);
    pin_python(conda, pin);
    std::erase_if(conda,
                  [](const EnvDependency& each) { return each.name.empty() || is_platform_only_package(each.name); });
    sort_manifest_dependencies(conda);
    // unique removes equal names only when they are neighbours, which is why the sort comes first.
    const auto repeated = std::ranges::unique(conda, {}, &EnvDependency::name);
    conda.erase(repeated.begin(), repeated.end());
    drop_damaged_tails(conda);
    drop_unsafe(conda, "conda ",
                [](const EnvDependency& each) { return is_safe_conda_entry(each.name, each.version); });
    drop_unsolvable_versions(conda, "conda ", is_solvable_conda_version);

    VersionMap pip;
    for (const auto& package : info.packages) {
        auto name = text::to_ascii_lower(text::trim(package.name));
        // Chosen by name, whatever channel the scan gives; a later package of the same name
        // replaces an earlier one.
        if (!name.empty() && is_pypi_only_package(name)) pip[std::move(name)] = text::trim(package.version);
    }
    for (auto& [name, version] : pip) manifest.pip_dependencies.push_back({name, std::move(version)});
    drop_damaged_tails(manifest.pip_dependencies);
    drop_unsafe(manifest.pip_dependencies, "pip ",
                [](const EnvDependency& each) { return is_safe_pip_version(each.version); });
    drop_unsolvable_versions(manifest.pip_dependencies, "pip ", is_solvable_pip_version);

    manifest.channels = export_channels(info);
    manifest.name = portable_env_name(info.name);
    manifest.source_platform = platform::conda_platform_tag();
    // Empty when the scan did not find the interpreter's version, even if the python entry above
    // has one from a package record.
    manifest.python_version = pin;
    return manifest;
}

}  // namespace orbiquill::conda

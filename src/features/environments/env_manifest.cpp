#include "features/environments/env_manifest.h"

#include <fmt/format.h>

#include <algorithm>

#include "util/text.h"

namespace orbiquill::conda {
namespace {

constexpr std::string_view kHead = R"(# This file may be used to create an environment using:
#    $ conda create --name <env> --file <this file>
#    $ micromamba create -n <env> -f <this file>
#
# generated-by: Orbiquill export-format=2
# source-platform: {}
# export-mode: portable (name=version, no builds, no prefix; whitelist pip only)
# selection: {}
#
# Cross-platform note: build strings and platform runtimes were stripped so
# the target machine can re-resolve native libraries for its own OS/arch.

name: {}
)";

std::string dependency_lines(const std::vector<EnvDependency>& dependencies, std::string_view indentation,
                             std::string_view pin) {
    std::string lines;
    for (const auto& [name, version] : dependencies) {
        lines += fmt::format("{}- {}{}{}\n", indentation, name, version.empty() ? "" : pin, version);
    }
    return lines;
}

}  // namespace

std::string render_env_yaml(const EnvManifest& manifest, bool include_pip) {
    const auto selection = manifest.requested_only ? "requested_spec" : "all_soft_pins";
    auto yaml = fmt::format(kHead, manifest.source_platform, selection, manifest.name);

    yaml += "channels:\n";
    for (const auto& channel : manifest.channels) yaml += fmt::format("  - {}\n", channel);

    const auto& conda = manifest.conda_dependencies;
    yaml += "dependencies:\n" + dependency_lines(conda, "  ", "=");
    if (include_pip && !manifest.pip_dependencies.empty()) {
        if (std::ranges::find(conda, "pip", &EnvDependency::name) == conda.end()) yaml += "  - pip\n";
        yaml += "  - pip:\n" + dependency_lines(manifest.pip_dependencies, "    ", "==");
    }
    return yaml;
}

std::string_view unquote_value(std::string_view value) {
    value = text::trim(value);
    const bool quoted =
        value.size() >= 2 && value.front() == value.back() && (value.front() == '\'' || value.front() == '"');
    return quoted ? value.substr(1, value.size() - 2) : value;
}

std::string normalize_channel(std::string_view channel) {
    auto name = text::to_ascii_lower(text::trim(unquote_value(channel)));
    if (text::contains(name, "repo.anaconda.com")) return "defaults";
    if (text::contains(name, "conda-forge")) return "conda-forge";

    const auto last = name.find_last_not_of('/');
    if (last == std::string::npos) return name;
    name.resize(last + 1);
    return name.substr(name.rfind('/') + 1);
}

void sort_manifest_dependencies(std::vector<EnvDependency>& dependencies) {
    std::ranges::stable_sort(dependencies, {}, [](const EnvDependency& dependency) {
        return std::pair(dependency.name != "python", std::string_view(dependency.name));
    });
}

}  // namespace orbiquill::conda

// The portable "environment.yml": one environment's definition, and the text that is written for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbiquill::conda {

struct EnvDependency {
    std::string name;
    std::string version;  // empty when there is none

    bool operator==(const EnvDependency&) const = default;
};

struct EnvManifest {
    std::string name;
    std::vector<std::string> channels;
    std::vector<EnvDependency> conda_dependencies;
    std::vector<EnvDependency> pip_dependencies;
    std::string source_platform;
    std::string python_version;   // major.minor; the text carries it as the dependency "python"
    bool requested_only = false;  // the packages that were asked for, rather than all that are installed

    bool operator==(const EnvManifest&) const = default;
};

// Values from outside must have been cleaned. A name or an entry that a YAML reader would not take for a string
// (yes, null, 1.0, 0x10, a date) is written in single quotes, every other one as it is. Pip entries name the
// distribution as the package index knows it ("torch" for "pytorch"), with the version's public part (no "+cpu").
std::string render_env_yaml(const EnvManifest& manifest, bool include_pip);

// The version without the separators that a damaged record or a spec cut at a constraint leave at its end ("4.5."
// gives 4.5, "," nothing). A local label is set aside first and kept: "2.1.0.+cpu" gives 2.1.0+cpu.
std::string without_damaged_tail(std::string_view version);

// What a pip line carries of a version: the public part, without the local label ("2.1.0+cpu" gives 2.1.0).
std::string_view public_pip_version(std::string_view version);

// Whether a conda solver reads the text after "name=" as one version: no empty component between ".", "-" and "_"
// (which it treats alike), and none of "=<>!," that would make it a build pin or a constraint.
bool is_solvable_conda_version(std::string_view version);

// Whether pip reads the public part of the version as a version: epoch, release and pre-, post- and development
// parts, in any of the spellings that pip normalises.
bool is_solvable_pip_version(std::string_view version);

// The trimmed text, without one pair of surrounding quotes.
std::string_view unquote_value(std::string_view value);

// The lower-case name of a channel that is given by name, path or address; empty for a blank one.
std::string normalize_channel(std::string_view channel);

// "python" first, then by name. Stable.
void sort_manifest_dependencies(std::vector<EnvDependency>& dependencies);

}  // namespace orbiquill::conda

/*
 * Turns an EnvManifest into "environment.yml" text and supplies the text rules that this work and
 * the cleaning of incoming manifests rely on. render_env_yaml writes the comment head, channels
 * and dependencies in that order, and passes the name and each channel or dependency entry through
 * scalar, which decides on quotes. Nothing here refuses a manifest: the version predicates only
 * answer, and the caller acts on them. The functions keep no state except patterns that are built
 * once, on first use.
 */
#include "features/environments/env_manifest.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <regex>

#include "features/packages/package_name.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

// A format string: the three "{}" take platform, selection and name in that order, and a literal
// brace would have to be doubled. The "generated-by" line must stay, because parse_env_manifest
// refuses a text without such a marker.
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

// What a YAML 1.1 or 1.2 reader resolves to null, a boolean, a number, a date or a merge or value key.
const std::regex& non_string_scalar() {
    static const std::regex pattern(
        "~|null|Null|NULL"
        "|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
        "|[-+]?0b[01_]+|[-+]?0o?[0-7_]+|[-+]?(0|[1-9][0-9_]*)|[-+]?[0-9]+|[-+]?0x[0-9a-fA-F_]+"
        "|[-+]?[1-9][0-9_]*(:[0-5]?[0-9])+"
        "|[-+]?([0-9][0-9_]*)?\\.[0-9._]*([eE][-+]?[0-9]+)?|[-+]?[0-9][0-9_]*(\\.[0-9_]*)?[eE][-+]?[0-9]+"
        "|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\\.[0-9_]*|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)"
        "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt \\t].*)?"
        "|<<|=",
        std::regex::nosubs | std::regex::optimize);
    return pattern;
}

// Whether a plain scalar could not hold the text: an indicator in front, a key or a "#" inside (which this
// program's reader takes for a comment anywhere), white space at either end or a character outside printable ASCII.
bool breaks_plain_scalar(std::string_view text) {
    if (text.empty() || text::contains_any(text.substr(0, 1), ",[]{}#&*!|>'\"%@`")) return true;
    if (text::contains_any(text.substr(0, 1), "-?:") && (text.size() == 1 || text[1] == ' ')) return true;
    if (text.front() == ' ' || text.back() == ' ' || text.back() == ':') return true;
    if (text::contains(text, ": ") || text::contains(text, "#")) return true;
    // Bytes of a multi-byte character count as negative or as above "~", depending on whether char
    // is signed; both ends of the test are needed to catch them on every platform.
    return std::ranges::any_of(text, [](char c) { return c < ' ' || c > '~'; });
}

// The text as written when a YAML reader takes it for a string, else in single quotes.
std::string scalar(std::string_view text) {
    // regex_match needs the whole text to fit, so "1.0" is quoted while "numpy=1.0" stays plain.
    // An empty text comes out as two quotes.
    if (!breaks_plain_scalar(text) && !std::regex_match(text.begin(), text.end(), non_string_scalar())) {
        return std::string(text);
    }
    std::string quoted = "'";
    // Inside single quotes YAML knows one escape, the doubled quote: "it's" is written as 'it''s'.
    for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

std::string dependency_line(std::string_view indentation, std::string_view name, std::string_view pin,
                            std::string_view version) {
    // Name, pin and version are joined first and quoted as one scalar. Without a version the pin
    // is left out too, so no line ends in a bare "=".
    return fmt::format("{}- {}\n", indentation,
                       scalar(version.empty() ? std::string(name) : fmt::format("{}{}{}", name, pin, version)));
}

// A pip line names the distribution as the package index knows it, with its public version: an index has no build
// with a local label.
std::string pip_lines(const std::vector<EnvDependency>& dependencies) {
    std::string lines;
    for (const auto& [name, version] : dependencies) {
        lines += dependency_line("    ", pip_distribution_name(name), "==", public_pip_version(version));
    }
    return lines;
}

std::string_view without_dangling_separators(std::string_view text) {
    // If the text is all separators the search gives npos, and npos + 1 wraps to 0, which yields
    // the empty text.
    return text.substr(0, text.find_last_not_of(".,-_+=!<>~|") + 1);
}

bool is_version_separator(char c) {
    return c == '.' || c == '-' || c == '_';
}

}  // namespace

std::string without_damaged_tail(std::string_view version) {
    const auto label_start = version.find('+');
    const auto release = without_dangling_separators(version.substr(0, label_start));
    // A label without a release is dropped as well: "+cpu" gives an empty version, and "1.0+"
    // gives 1.0.
    if (label_start == std::string_view::npos || release.empty()) return std::string(release);
    const auto label = without_dangling_separators(version.substr(label_start + 1));
    return label.empty() ? std::string(release) : fmt::format("{}+{}", release, label);
}

std::string_view public_pip_version(std::string_view version) {
    // The result is a view into the argument, which has to outlive it.
    return text::trim(version.substr(0, version.find('+')));
}

bool is_solvable_conda_version(std::string_view version) {
    if (version.empty() || text::contains_any(version, "=<>!,")) return false;
    if (is_version_separator(version.front()) || is_version_separator(version.back())) return false;
    // Looks for two separators side by side: "1..2" and "1.-2" are refused, "1.2-3" passes.
    return std::ranges::adjacent_find(version, [](char a, char b) {
               return is_version_separator(a) && is_version_separator(b);
           }) == version.end();
}

bool is_solvable_pip_version(std::string_view version) {
    // FullMatch anchors the pattern at both ends, so "1.*" fails. "1!2.0rc1.post2.dev3" passes as
    // epoch 1, release 2.0, rc1, post2 and dev3.
    static const RE2 pattern(
        "(?i)v?(?:[0-9]+!)?[0-9]+(?:\\.[0-9]+)*"
        "(?:[-_.]?(?:alpha|a|beta|b|preview|pre|c|rc)[-_.]?[0-9]*)?"
        "(?:-[0-9]+|[-_.]?(?:post|rev|r)[-_.]?[0-9]*)?"
        "(?:[-_.]?dev[-_.]?[0-9]*)?");
    return RE2::FullMatch(public_pip_version(version), pattern);
}

std::string render_env_yaml(const EnvManifest& manifest, bool include_pip) {
    const auto selection = manifest.requested_only ? "requested_spec" : "all_soft_pins";
    auto yaml = fmt::format(kHead, manifest.source_platform, selection, scalar(manifest.name));

    yaml += "channels:\n";
    for (const auto& channel : manifest.channels) yaml += fmt::format("  - {}\n", scalar(channel));

    const auto& conda = manifest.conda_dependencies;
    yaml += "dependencies:\n";
    for (const auto& [name, version] : conda) yaml += dependency_line("  ", name, "=", version);
    if (include_pip && !manifest.pip_dependencies.empty()) {
        // The nested pip list needs pip itself in the environment, so it is added unless the conda
        // list already names it, with or without a version.
        if (std::ranges::find(conda, "pip", &EnvDependency::name) == conda.end()) yaml += "  - pip\n";
        yaml += "  - pip:\n" + pip_lines(manifest.pip_dependencies);
    }
    return yaml;
}

std::string_view unquote_value(std::string_view value) {
    value = text::trim(value);
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one.
    const bool quoted =
        value.size() >= 2 && value.front() == value.back() && (value.front() == '\'' || value.front() == '"');
    return quoted ? value.substr(1, value.size() - 2) : value;
}

std::string normalize_channel(std::string_view channel) {
    auto name = text::to_ascii_lower(text::trim(unquote_value(channel)));
    if (text::contains(name, "repo.anaconda.com")) return "defaults";
    if (text::contains(name, "conda-forge")) return "conda-forge";

    const auto last = name.find_last_not_of('/');
    // Reached by npos only when the text is blank or all slashes, which is returned as it stands.
    // Otherwise trailing slashes go first, so that "host/team/" gives "team" and not an empty
    // name.
    if (last == std::string::npos) return name;
    name.resize(last + 1);
    // Without a slash rfind gives npos, and npos + 1 is 0, so a bare name is kept whole.
    return name.substr(name.rfind('/') + 1);
}

void sort_manifest_dependencies(std::vector<EnvDependency>& dependencies) {
    // false sorts before true, which puts "python" in front; the view in the key spares a copy of
    // the name per comparison.
    std::ranges::stable_sort(dependencies, {}, [](const EnvDependency& dependency) {
        return std::pair(dependency.name != "python", std::string_view(dependency.name));
    });
}

}  // namespace orbiquill::conda

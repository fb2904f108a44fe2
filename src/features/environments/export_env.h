// Exporting a private sandbox environment as a portable "environment.yml": the manifest built from the environment's
// scan and its package records (requested specs first, else soft pins of everything installed), the check of the
// request's name and interpreter, and the export that writes the file where asked and shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "features/discovery/detect_conda_records.h"
#include "features/environments/env_manifest.h"
#include "json/fwd.h"
#include "platform/desktop.h"
#include "util/files.h"

namespace orbiquill::conda {

inline constexpr std::string_view kExportEnvLogTarget = "export_env";

struct ExportEnvPayload {
    std::string env_name;
    std::string python_path;
    std::optional<std::string> output_path;  // wins over save_to_downloads; blank counts as none
    std::optional<bool> save_to_downloads;
};
// Also read from an array of three or four values.
void describe(json::RecordSchema<ExportEnvPayload>& schema);

struct ExportEnvResult {
    std::string yaml;
    std::string env_name;
    std::string source_platform;
    std::uint32_t package_count = 0;  // conda plus pip entries
    std::vector<std::string> channels;
    bool requested_only = false;
    std::optional<std::string> output_path;  // none when nothing was written
    std::string suggested_filename;
};
void describe(json::RecordSchema<ExportEnvResult>& schema);

// The folder of an interpreter's environment: its parent, or the parent's parent when the parent is `bin` or
// `Scripts`. Touches no file.
[[nodiscard]] Result<fs::path> env_dir_from_python_path(const fs::path& python);

// ASCII letters, digits, "-" and "_", a space as "_", an "e" before a leading digit; never empty.
std::string portable_env_name(std::string_view name);

// The version without its local "+" part; for python, major.minor.
std::string portable_version_pin(std::string_view name, std::string_view version);

// "3.11.9" and "python=3.11.9" give "3.11".
std::string python_minor_pin(std::string_view version);

// Cannot fail: unreadable records are skipped. A version loses the separators it would end in ("4.5." gives 4.5,
// "," none; a pip version's local label goes first). Entries whose name or version could change what the written file
// means are left out, and a version that a solver would refuse leaves the name alone, each with a warning in the log.
EnvManifest build_export_manifest(const CondaEnvironmentInfo& info);

// The environment's folder, canonical, when the name and the interpreter name one environment directly in a
// sandbox's `envs`, as a real folder, with the interpreter in its `bin`. No side effects.
[[nodiscard]] Result<fs::path> check_env_export_request(const ExportEnvPayload& payload);

// Checks, scans, builds and renders; writes the file when a target is asked for and shows it through `opener`, whose
// failure is ignored. Takes no lock.
[[nodiscard]] Result<ExportEnvResult> export_conda_environment(const ExportEnvPayload& payload,
                                                               platform::Opener& opener);

}  // namespace orbiquill::conda

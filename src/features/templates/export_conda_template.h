// Turns a template, preset or custom, into an .oqt document, and writes it where the caller asks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "json/fwd.h"
#include "platform/desktop.h"

namespace orbiquill::conda {

struct ExportCondaTemplatePayload {
    std::string template_id;
    std::optional<std::string> language;
    std::optional<std::string> output_path;  // wins over save_to_downloads; blank counts as none
    std::optional<bool> save_to_downloads;
};
// Also read from an array of three or four values.
void describe(json::RecordSchema<ExportCondaTemplatePayload>& schema);

struct ExportCondaTemplateResult {
    std::string content;
    std::string template_id;
    std::string template_name;
    std::uint32_t package_count = 0;
    std::string python_version;
    std::optional<std::string> output_path;  // none when nothing was written
    std::string suggested_filename;
};
void describe(json::RecordSchema<ExportCondaTemplateResult>& schema);

// The title's letters, digits and hyphens, other runs as one "_", at most 40 characters, plus ".oqt".
std::string suggest_template_file_name(std::string_view title);

// A written file is shown through `opener`, whose failure is ignored. The template itself is never changed.
[[nodiscard]] Result<ExportCondaTemplateResult> export_conda_template(db::Connection& connection,
                                                                      const ExportCondaTemplatePayload& payload,
                                                                      platform::Opener& opener);

}  // namespace orbiquill::conda

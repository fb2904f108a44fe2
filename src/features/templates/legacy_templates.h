// Moves the custom templates of the file that earlier versions wrote into the database, once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"

namespace orbiquill::conda {

inline constexpr const char* kLegacyTemplatesFile = "conda_custom_templates.json";

// Whether the table holds no custom template, so that the file may still be migrated.
[[nodiscard]] Result<bool> legacy_migration_pending(db::Connection& connection);

// The content of the file in `data_dir`; none when it is absent, and none with a warning when it cannot be read as a
// whole (not a regular file, too large, not UTF-8). Never waits on what lies at the name; hold no lock across it.
std::optional<std::string> read_legacy_templates_file(const std::filesystem::path& data_dir);

// Only while the table holds no custom template: the templates of `text`, the file's content, are inserted and the
// file, in `data_dir`, is then kept under the extension ".json.bak". A text that does not parse leaves the file where
// it is, to be tried again. Only the first read of the table can fail.
[[nodiscard]] Result<> migrate_legacy_custom_templates(db::Connection& connection,
                                                       const std::filesystem::path& data_dir, std::string_view text);

}  // namespace orbiquill::conda

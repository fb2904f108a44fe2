// Moves the custom templates of the file that earlier versions wrote into the database, once.
#pragma once

#include <filesystem>
#include <optional>

#include "db/sqlite.h"

namespace orbiquill::conda {

inline constexpr const char* kLegacyTemplatesFile = "conda_custom_templates.json";

// Only while the table holds no custom template. The file, in `data_dir`, is then kept under the extension
// ".json.bak". A file that cannot be read as a whole is left where it is, to be tried again. Without a data
// directory nothing happens; only the first read of the table can fail.
[[nodiscard]] Result<> migrate_legacy_custom_templates(db::Connection& connection,
                                                       const std::optional<std::filesystem::path>& data_dir);

}  // namespace orbiquill::conda

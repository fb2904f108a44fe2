// Puts a finished package text on disk: at the path the user chose, or under a free name in the Downloads folder,
// through a ".partial" file beside it that one rename moves into place. The written file is then revealed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.h"
#include "platform/desktop.h"

namespace orbiquill::changing {

// `file_name` serves only in the Downloads folder; `extension` is given without its dot ("oqn", "oqs"). Returns the
// absolute path written. A directory at the destination is refused and left as it is; any other entry there, a
// link included, is replaced, never written through.
[[nodiscard]] Result<std::string> write_bundle_output(std::string_view content, const std::string& file_name,
                                                      const std::optional<std::string>& output_path,
                                                      bool save_to_downloads, std::string_view extension,
                                                      platform::Opener& opener);

}  // namespace orbiquill::changing

// Where an exported file goes in the user's Downloads folder without replacing one that is there.
#pragma once

#include <filesystem>
#include <string_view>

namespace orbiquill {

// `folder`/`file_name` when nothing is there, else "<stem>-2.<extension>" and so on up to 999, else the stem with the
// current Unix time in seconds, untested. A blank stem or extension is replaced by the default one.
std::filesystem::path unused_download_path(const std::filesystem::path& folder, const std::filesystem::path& file_name,
                                           std::string_view default_stem, std::string_view default_extension);

}  // namespace orbiquill

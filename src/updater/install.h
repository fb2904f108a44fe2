// Installs an update package over the copy of the program that runs, when that copy is the user's own install made
// by `cmake --install`, which leaves a marker listing its files (relative to the prefix):
//     <prefix>/share/com.ortwell.orbiquill/install.json    {"files": ["bin/orbiquill", …]}
// A package is a .tar.gz of regular files and folders with such a marker of its own. Only listed files change.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "util/files.h"

namespace orbiquill::updater {

inline constexpr std::string_view kMarkerPath = "share/com.ortwell.orbiquill/install.json";
// Begins the message of the error that refuses a copy which the updater must not change.
inline constexpr std::string_view kManagedCopyTag = "managed-copy:";

struct InstallSite {
    fs::path prefix;
    std::vector<std::string> files;  // those of the marker
};

// The install that holds `program` (its prefix above bin/). Any other copy (a build tree, a system package, an
// unmarked, another user's or a read-only install) fails with an error whose message begins with kManagedCopyTag.
[[nodiscard]] Result<InstallSite> locate_install(const fs::path& program);

// Unpacks `package` (already verified) into a staging folder inside the prefix and puts its listed files in place:
// all beside their old ones first, then each over the old one; files that only the old marker lists are removed,
// and the new marker comes last. A refused package leaves every file as it was.
[[nodiscard]] Result<> install_package(const InstallSite& site, std::string_view package, std::stop_token stop);

}  // namespace orbiquill::updater

// What pip leaves in an environment's site-packages: the metadata of each installed distribution, and the list of
// the catalogue's pip-only packages installed there.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "util/files.h"

namespace orbiquill::conda {

struct DistMetadata {
    std::string name;
    std::string version;  // empty when the metadata has none

    bool operator==(const DistMetadata&) const = default;
};

struct PipPackageEntry {
    std::string name;  // lower-case; the catalogue's name, "pytorch" for the distribution torch
    std::string version;

    bool operator==(const PipPackageEntry&) const = default;
};

// Lib/site-packages, lib/python*/site-packages in listing order, then lib/site-packages; not tested for existence.
std::vector<fs::path> site_packages_dirs(const fs::path& prefix);

// From METADATA, else PKG-INFO, of a .dist-info or .egg-info folder. None without a name.
std::optional<DistMetadata> read_dist_metadata(const fs::path& folder);

// The distributions that the catalogue marks as pip-only, leaving out those whose normalised name is that of a name
// in `leave_out`; sorted by name. Never fails: what cannot be read is passed over.
std::vector<PipPackageEntry> scan_site_packages(const fs::path& prefix, const std::set<std::string>& leave_out);

// Whether a site-packages entry's name marks a distribution's metadata.
bool is_metadata_name(std::string_view name);

}  // namespace orbiquill::conda

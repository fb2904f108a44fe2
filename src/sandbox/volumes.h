// Which mounted volume a name means and where it can be reached now, read afresh from the mount table at every call.
#pragma once

#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "platform/volumes.h"
#include "util/files.h"

namespace orbiquill::sandbox {

// The volumes of the mount table, the one that holds the data root marked.
[[nodiscard]] Result<std::vector<platform::MountedVolume>> list_volumes();

// The volume whose name (its first mount path) is `name`, byte for byte.
const platform::MountedVolume* find_volume(const std::vector<platform::MountedVolume>& volumes, std::string_view name);

// The volume's mount paths that can be examined now; an error naming the volume when there is none.
[[nodiscard]] Result<std::vector<fs::path>> mount_paths_of(const platform::MountedVolume& volume,
                                                           std::string_view name);

// The mount paths of the named volume, from a fresh scan; the name is trimmed and then matched byte for byte.
[[nodiscard]] Result<std::vector<fs::path>> resolve_volume_mount_paths(std::string_view volume_name);

}  // namespace orbiquill::sandbox

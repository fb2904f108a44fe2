// Where the private toolchain lives. Nothing here touches the disk.
//
// `root` is the data root or, for micromamba's paths, the sandbox root of any volume.
#pragma once

#include <string>
#include <utility>

#include "util/files.h"

namespace orbiquill::sandbox {

// The directory Orbiquill in the user's application data.
fs::path resolve_data_root();

fs::path resolve_mamba_root(const fs::path& root);
fs::path resolve_micromamba_exe(const fs::path& root);
// MAMBA_ROOT_PREFIX and its value, which every run of micromamba gets.
std::pair<std::string, std::string> mamba_root_variable(const fs::path& root);

// The Python 3.11 environment that runs the Google Cloud CLI.
fs::path resolve_sandbox_env(const fs::path& root);
fs::path resolve_sandbox_python(const fs::path& root);

fs::path resolve_gcloud_cmd(const fs::path& root);
fs::path resolve_gcloud_config_dir(const fs::path& root);

// Downloads, and environments on their way out.
fs::path resolve_tmp_dir(const fs::path& root);

}  // namespace orbiquill::sandbox

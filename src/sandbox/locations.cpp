#include "sandbox/locations.h"

#include "platform/folders.h"

namespace orbiquill::sandbox {

fs::path resolve_data_root() {
    return platform::roaming_data_dir().value_or(".") / "Orbiquill";
}

fs::path resolve_mamba_root(const fs::path& root) {
    return root / "mamba";
}

fs::path resolve_micromamba_exe(const fs::path& root) {
    return resolve_mamba_root(root) / "bin" / "micromamba";
}

std::pair<std::string, std::string> mamba_root_variable(const fs::path& root) {
    return {"MAMBA_ROOT_PREFIX", resolve_mamba_root(root).string()};
}

fs::path resolve_sandbox_env(const fs::path& root) {
    return root / "env";
}

fs::path resolve_sandbox_python(const fs::path& root) {
    return resolve_sandbox_env(root) / "bin" / "python";
}

fs::path resolve_gcloud_cmd(const fs::path& root) {
    return root / "google-cloud-sdk" / "bin" / "gcloud";
}

fs::path resolve_gcloud_config_dir(const fs::path& root) {
    return root / "gcloud-config";
}

fs::path resolve_tmp_dir(const fs::path& root) {
    return root / "tmp";
}

}  // namespace orbiquill::sandbox

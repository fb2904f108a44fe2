/*
 * Lays out on disk what the program expects of an installed toolchain; the root is resolved first,
 * because the configuration and command paths derive from it.
 */
#include "support/google_world.h"

#include "sandbox/locations.h"
#include "support/temp_home.h"

namespace orbiquill::test {

GoogleWorld::GoogleWorld()
    : root(sandbox::resolve_data_root()),
      config(sandbox::resolve_gcloud_config_dir(root)),
      gcloud(sandbox::resolve_gcloud_cmd(root)) {
    tools.place(gcloud);
    const auto python = sandbox::resolve_sandbox_python(root);
    fs::create_directories(python.parent_path());
    fs::create_symlink("/usr/bin/python3", python);
    fs::create_directories(config);
}

void GoogleWorld::write_adc(const std::optional<std::string>& account) const {
    put_file(adc_file(), fake.adc_json(account));
}

void GoogleWorld::approve(const std::string& answer) const {
    put_file(config / "standin-approval.tmp", answer);
    // The rename puts the whole answer in place at once, so a reader never sees half of it.
    fs::rename(config / "standin-approval.tmp", config / "standin-approval");
}

}  // namespace orbiquill::test

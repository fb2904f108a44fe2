// The PowerShell form of the activation terminal's script. It serves the Windows build; only tests call it here.
#pragma once

#include <string>
#include <string_view>

#include "util/files.h"

namespace orbiquill::platform::windows {

// 'T' with every ' doubled.
std::string ps_single_quote(std::string_view text);

// The script's bytes, byte-order mark included, for the canonical environment directory and the validated name.
std::string activate_ps1_script(const fs::path& canonical_dir, std::string_view env_name);

}  // namespace orbiquill::platform::windows

// The activation terminal: a bash rc file written into the sandbox's `tmp` that puts the environment first on PATH,
// titles the window, sets the prompt and defines `orbiquill_deactivate` for that window alone, and a terminal that
// runs `bash --rcfile` with it.
#pragma once

#include <string>
#include <string_view>

#include "error/app_error.h"
#include "util/files.h"

namespace orbiquill::conda {

// 'T' with every ' written as '\''.
std::string sh_single_quote(std::string_view text);

// The rc file's text for the canonical environment directory and the validated name.
std::string activate_bash_script(const fs::path& canonical_dir, std::string_view env_name);

// Writes <sandbox root>/tmp/orbiquill_activate_<name>.sh (never through a link) and starts a terminal in the
// environment directory. Io when the file cannot be written, Other when no terminal starts.
[[nodiscard]] Result<> launch_activate_terminal(const fs::path& canonical_dir, std::string_view env_name);

}  // namespace orbiquill::conda

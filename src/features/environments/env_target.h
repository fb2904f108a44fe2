// How a deletion or an activation finds the private environment that a request names twice, by its name and by its
// interpreter, and keeps to the sandboxes: only a real directory directly in the `envs` of the data root or of a
// present volume's sandbox, links resolved, is ever accepted.
#pragma once

#include <string_view>

#include "error/app_error.h"
#include "features/discovery/detect_conda_env.h"
#include "util/files.h"

namespace orbiquill::conda {

// Equal component by component, as given or else both canonical; a path that cannot be canonicalised is no match.
bool same_path(const fs::path& a, const fs::path& b);

// The welcome environment (the data root's `env`) or anything inside it.
bool is_welcome_env_path(const fs::path& canonical_dir);

// Whether the canonical directory lies directly in the `envs` of the canonical data root or of the sandbox of a
// volume that the volume scan finds now.
bool lies_in_present_sandbox(const fs::path& canonical_dir);

// The environment directory of `python` (its folder, or that folder's parent when it is `bin` or `Scripts`), which
// must be called `name`, exist, be no link (else `link_refusal`) and be a directory; canonical. Failures are Conda.
[[nodiscard]] Result<fs::path> resolve_env_dir_of(std::string_view name, const fs::path& python,
                                                  std::string_view link_refusal);

enum class InterpreterPlace { Outside, Elsewhere, InBin };
// Where the interpreter, canonical, lies in the canonical environment directory: InBin for `bin/python*`.
InterpreterPlace interpreter_place(const fs::path& python, const fs::path& canonical_dir);

}  // namespace orbiquill::conda

// A library that the program opens by name while it runs, instead of loading it at start.
#pragma once

namespace orbiquill::platform {

// Opens the library of that file name, found where the system finds libraries, for the rest of the process; its
// symbols do not serve other libraries. Null when it cannot be found or loaded.
[[nodiscard]] void* open_library(const char* file_name);

// The address of `symbol` in a library that `open_library` opened, or null when it has none.
[[nodiscard]] void* library_symbol(void* library, const char* symbol);

}  // namespace orbiquill::platform

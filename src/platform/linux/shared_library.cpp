#include "platform/shared_library.h"

#include <dlfcn.h>

namespace orbiquill::platform {

void* open_library(const char* file_name) {
    // Without a name, the loader would hand out the program itself.
    if (!file_name || !*file_name) return nullptr;
    return dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
}

void* library_symbol(void* library, const char* symbol) {
    return library ? dlsym(library, symbol) : nullptr;
}

}  // namespace orbiquill::platform

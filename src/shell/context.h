// Everything about the shell that is fixed when the program is built.
#pragma once

#include <source_location>

#include "shell/access_table.h"
#include "shell/app_config.h"
#include "shell/assets.h"

namespace orbiquill::shell {

struct Context {
    AppConfig config;
    AccessTable access;
    AssetTable assets;
};

// Reads the compiled-in files of app-config/; a fault in one of them is fatal.
Context build_generated_context(AssetTable assets);

// Ends the process with a crash log and status 101.
[[noreturn]] void fail_to_start(std::string_view reason, std::source_location where = std::source_location::current());

}  // namespace orbiquill::shell

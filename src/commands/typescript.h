#pragma once

#include <string>

namespace orbiquill {

class CommandRegistry;

// The TypeScript module that gives the interface the commands' names, arguments and results.
std::string render_typescript_bindings(const CommandRegistry& commands);

}  // namespace orbiquill

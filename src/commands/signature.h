// The typed descriptor of a command.
#pragma once

#include <string>
#include <vector>

namespace orbiquill {

enum class CommandMode {
    Sync,   // runs on the main thread and holds up the event loop
    Async,  // runs on a thread of the runtime and may block
};

// Types are TypeScript expressions over the named types of a json::TypeRegistry.
struct CommandSignature {
    struct Argument {
        std::string key;
        std::string type;
        bool optional;
    };

    std::string name;
    CommandMode mode;
    std::string description;
    std::vector<Argument> arguments;  // the JSON arguments only
    std::string result = "null";
    bool fallible = false;  // may fail with an AppError
};

}  // namespace orbiquill

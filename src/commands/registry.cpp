/*
 * Keeps the commands sorted by section and carries calls to them. A call enters through dispatch
 * or invoke_handler, is matched by name, and is answered through Command::answer, either on the
 * calling thread or in a runtime job. The same rows yield the signatures from which the bindings
 * are rendered.
 */
#include "commands/registry.h"

#include <fmt/format.h>

#include <algorithm>

#include "logs/crash.h"
#include "logs/redact.h"

namespace orbiquill {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
    return invalid_args_text(command, key, fmt::format("command {} missing required key {}", command, key));
}

std::string detail::unmanaged_state_text(std::string_view command, std::string_view parameter) {
    return fmt::format("state not managed for field `{}` on command `{}`", parameter, command);
}

void CommandRegistry::Command::answer(App& app, const Call& call) const {
    Reply reply;
    try {
        reply = run(app, call);
    } catch (...) {
        const auto reason = logs::current_exception_reason();
        reply = reject(AppError::other(fmt::format("命令 {} 异常终止: {}", call.command, reason)).serialize());
    }
    // Outside the try block, so that an exception thrown by the responder itself does not lead to
    // a second reply.
    call.respond(std::move(reply));
}

void CommandRegistry::place(CommandSection section, Command command) {
    command.section = section;
    // Finds the place after the last row of the same section: with rows of sections 0, 0, 2, a new
    // row of section 0 goes to index 2.
    const auto after = std::ranges::upper_bound(commands_, section, {}, &Command::section);
    commands_.insert(after, std::move(command));
}

bool CommandRegistry::invoke_handler(App& app, const Call& call) const {
    const auto command =
        std::ranges::find_if(commands_, [&call](const Command& entry) { return entry.signature.name == call.command; });
    if (command == commands_.end()) return false;
    // Null counts as a call without arguments.
    if (!call.args.is_null() && !call.args.is_object()) {
        call.respond(reject(fmt::format("invalid args for command `{}`: {}", call.command,
                                        json::DecodeError::invalid_type(call.args, "a map").message)));
        return true;
    }

    if (command->signature.mode == CommandMode::Sync) {
        command->answer(app, call);
    } else {
        // The job owns a copy of the call but refers to the app and the row, so both must outlive
        // it. Adding a row while jobs run could move the rows they point to.
        app.runtime().spawn([command, &app, call] { command->answer(app, call); });
    }
    return true;
}

void CommandRegistry::dispatch(App& app, const Call& call) const {
    if (!invoke_handler(app, call))
        call.respond(reject(fmt::format("Command {} not found", logs::echo_input(call.command))));
}

std::vector<CommandSignature> CommandRegistry::collect_command_signatures(json::TypeRegistry& types) const {
    std::vector<CommandSignature> signatures;
    // Completes a copy of the stored signature; the row itself stays unchanged.
    for (const auto& command : commands_) command.describe_types(signatures.emplace_back(command.signature), types);
    return signatures;
}

}  // namespace orbiquill

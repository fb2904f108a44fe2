// The command registry: turns plain functions into named commands with JSON arguments and results.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app.h"
#include "commands/call.h"
#include "commands/sections.h"
#include "commands/signature.h"
#include "json/codec.h"

namespace orbiquill {

// The text that rejects a call whose argument `key` is missing or cannot be decoded.
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);
std::string missing_key_text(std::string_view command, std::string_view key);

// The argument `key` of a call; a std::optional may be missing. The error is the text that rejects the call.
template <class T>
[[nodiscard]] tl::expected<T, std::string> decode_argument(std::string_view command, const Json& args,
                                                           std::string_view key) {
    const auto found = args.find(key);
    if (found == args.end()) {
        if constexpr (json::kIsOptional<T>) return T{};
        return tl::unexpected(missing_key_text(command, key));
    }
    auto value = json::decode<T>(*found);
    if (!value) return tl::unexpected(invalid_args_text(command, key, value.error()));
    return value;
}

namespace detail {

std::string unmanaged_state_text(std::string_view command, std::string_view parameter);

// A JSON argument: any parameter taken by value or by const reference.
template <class P>
struct Parameter {
    using Value = std::remove_cvref_t<P>;

    static tl::expected<Value, std::string> take(App&, const Call& call, std::string_view name) {
        return decode_argument<Value>(call.command, call.args, name);
    }
    static void describe(CommandSignature& signature, json::TypeRegistry& types, std::string_view name) {
        signature.arguments.push_back(
            {std::string(name), json::Codec<Value>::type(types, json::Use::Read), json::kIsOptional<Value>});
    }
};

// The application handle or a shared state: any parameter taken by mutable reference.
template <class T>
requires(!std::is_const_v<T>) struct Parameter<T&> {
    using Value = std::reference_wrapper<T>;

    static tl::expected<Value, std::string> take(App& app, const Call& call, std::string_view name) {
        if constexpr (std::is_same_v<T, App>) {
            return Value(app);
        } else {
            if (T* state = app.try_state<T>()) return Value(*state);
            return tl::unexpected(unmanaged_state_text(call.command, name));
        }
    }
    static void describe(CommandSignature&, json::TypeRegistry&, std::string_view) {}
};

template <class R>
struct Answer {
    // Taken, so that a codec may move what it writes.
    static Reply make(R value) { return resolve(json::Codec<R>::write(std::move(value))); }
    static void describe(CommandSignature& signature, json::TypeRegistry& types) {
        signature.result = json::Codec<R>::type(types, json::Use::Written);
    }
};

template <class T>
struct Answer<Result<T>> {
    static Reply make(Result<T> result) {
        if (!result) return reject(result.error().serialize());
        if constexpr (std::is_void_v<T>) {
            return resolve(nullptr);
        } else {
            return Answer<T>::make(std::move(*result));
        }
    }
    static void describe(CommandSignature& signature, json::TypeRegistry& types) {
        signature.fallible = true;
        if constexpr (!std::is_void_v<T>) Answer<T>::describe(signature, types);
    }
};

// Takes the parameters in order, stopping at the first that fails, and then runs the body.
template <class R, class... Params, class... Taken>
Reply run(R (*body)(Params...), const std::string_view* names, App& app, const Call& call, Taken&&... taken) {
    constexpr std::size_t kNext = sizeof...(Taken);
    if constexpr (kNext == sizeof...(Params)) {
        return Answer<R>::make(body(std::move(taken)...));
    } else {
        auto next = Parameter<std::tuple_element_t<kNext, std::tuple<Params...>>>::take(app, call, names[kNext]);
        if (!next) return reject(std::move(next.error()));
        return run(body, names, app, call, std::move(taken)..., std::move(*next));
    }
}

}  // namespace detail

class CommandRegistry {
public:
    // The rows of one section, each added after the section's earlier rows and before every later section.
    class Rows {
    public:
        template <class R, class... Params, class... Names>
        void add(std::string name, CommandMode mode, std::string description, R (*body)(Params...),
                 Names... parameters) {
            registry_.place(section_, make_command(std::move(name), mode, std::move(description), body, parameters...));
        }

    private:
        friend class CommandRegistry;
        Rows(CommandRegistry& registry, CommandSection section) : registry_(registry), section_(section) {}

        CommandRegistry& registry_;
        CommandSection section_;
    };

    Rows section(CommandSection section) { return Rows(*this, section); }

    // `parameters` names each parameter of `body`: the key of a JSON argument, or the name of a shared state. Appends
    // to the first section.
    template <class R, class... Params, class... Names>
    void add(std::string name, CommandMode mode, std::string description, R (*body)(Params...), Names... parameters) {
        section(CommandSection{}).add(std::move(name), mode, std::move(description), body, parameters...);
    }

    // Runs a synchronous command at once and starts an asynchronous one. False, with the responder untouched, when
    // the name is unknown. The registry must outlive the call.
    bool invoke_handler(App& app, const Call& call) const;

    // As invoke_handler, and rejects an unknown name.
    void dispatch(App& app, const Call& call) const;

    // Section by section, each in the order in which its commands were added.
    std::vector<CommandSignature> collect_command_signatures(json::TypeRegistry& types) const;

private:
    struct Command {
        CommandSignature signature;
        std::function<Reply(App&, const Call&)> run;
        std::function<void(CommandSignature&, json::TypeRegistry&)> describe_types;
        CommandSection section{};

        void answer(App& app, const Call& call) const;
    };

    template <class R, class... Params, class... Names>
    static Command make_command(std::string name, CommandMode mode, std::string description, R (*body)(Params...),
                                Names... parameters) {
        static_assert(sizeof...(Names) == sizeof...(Params), "every parameter needs a name");
        const std::array<std::string_view, sizeof...(Params)> names{parameters...};
        return {
            .signature = {.name = std::move(name), .mode = mode, .description = std::move(description)},
            .run = [body, names](App& app, const Call& call) { return detail::run(body, names.data(), app, call); },
            .describe_types =
                [parameters...](CommandSignature& signature, json::TypeRegistry& types) {
                    (detail::Parameter<Params>::describe(signature, types, parameters), ...);
                    detail::Answer<R>::describe(signature, types);
                },
        };
    }

    void place(CommandSection section, Command command);

    std::vector<Command> commands_;
};

}  // namespace orbiquill

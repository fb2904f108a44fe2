// One call of a command, as a host delivers it.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <tl/expected.hpp>

#include "json/json.h"

namespace orbiquill {

// The value with which a call is resolved, or the one with which it is rejected (an error record or a plain text).
using Reply = tl::expected<Json, Json>;

// Called exactly once: on the main thread for a synchronous command, on a runtime thread for an asynchronous one.
using Responder = std::function<void(Reply)>;

struct Call {
    std::string command;
    Json args;
    Responder respond;
};

inline Reply resolve(Json value) {
    return Reply(tl::in_place, std::move(value));
}

inline Reply reject(Json error) {
    return Reply(tl::unexpect, std::move(error));
}

// The form in which hosts send a reply: {"ok":true,"value":…} or {"ok":false,"error":…}.
inline Json wrap_reply(Reply reply) {
    Json wrapper{{"ok", reply.has_value()}};
    wrapper[reply ? "value" : "error"] = std::move(reply ? *reply : reply.error());
    return wrapper;
}

}  // namespace orbiquill

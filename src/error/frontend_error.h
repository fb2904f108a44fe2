// Errors that the interface reports into the backend's log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "error/app_error.h"
#include "json/fwd.h"

namespace orbiquill {

// Only the message is mandatory; an empty optional means that the report lacked that field.
struct FrontendErrorPayload {
    std::optional<std::string> source;
    std::string message;
    std::optional<std::string> stack;
    std::optional<std::string> url;
    std::optional<std::uint32_t> line;
    std::optional<std::uint32_t> col;
};
void describe(json::RecordSchema<FrontendErrorPayload>& schema);

// Logs the report and changes nothing else; the success returned says nothing about the reported
// error.
[[nodiscard]] Result<> report_frontend_error(const FrontendErrorPayload& payload);

}  // namespace orbiquill

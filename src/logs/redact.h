#pragma once

#include <string>

namespace orbiquill::logs {

// Masks the values of known secret fields (in JSON, queries, options and headers) and text shaped like a Google token,
// client secret or authorisation code. Everything that is logged passes through here.
std::string redact_secrets(std::string text);

}  // namespace orbiquill::logs

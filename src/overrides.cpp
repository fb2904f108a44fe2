/*
 * Reads the environment afresh at each call and falls back to the built-in value. Addresses can be
 * replaced in every build but must pass a check, whereas limits and system paths look at their
 * variables in test builds only.
 */
#include "overrides.h"

#include <fmt/format.h>

#include "net/url.h"
#include "platform/system.h"
#include "util/text.h"

namespace orbiquill::overrides {

Result<std::string> Address::resolve() const {
    const std::string value(text::trim(platform::environment_variable(variable).value_or("")));
    if (value.empty()) return std::string(fallback);
    // Any other value is reported as an error, not replaced by the fallback, so that a mistyped
    // setting is noticed.
    if (net::is_https(value) || net::is_loopback(value)) return value;
    return fail(AppError::config(fmt::format("{} 必须是 https 地址或本机回环地址", variable)));
}

std::chrono::seconds Limit::resolve() const {
#ifdef ORBIQUILL_TEST_BUILD
    if (const auto value = platform::environment_variable(variable)) return std::chrono::seconds(std::stoll(*value));
#endif
    return fallback;
}

std::string SystemPath::resolve() const {
#ifdef ORBIQUILL_TEST_BUILD
    if (auto value = platform::environment_variable(variable); value && !text::is_blank(*value)) return *value;
#endif
    return std::string(fallback);
}

#ifdef ORBIQUILL_TEST_BUILD
bool Switch::resolve() const {
    return platform::environment_variable(variable).value_or("") == "1";
}
#endif

}  // namespace orbiquill::overrides

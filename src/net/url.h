// Questions about a web address, answered as the HTTP client reads it.
#pragma once

#include <string>

namespace orbiquill::net {

bool is_https(const std::string& url);

// An http or https address of this computer: localhost, 127.0.0.0/8 or ::1.
bool is_loopback(const std::string& url);

}  // namespace orbiquill::net

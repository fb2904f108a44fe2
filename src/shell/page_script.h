#pragma once

#include <string>
#include <string_view>

namespace orbiquill::shell {

// The script that a host injects into every page. `channel` defines the function `connect` that transport.js describes.
std::string page_script(std::string_view channel);

}  // namespace orbiquill::shell

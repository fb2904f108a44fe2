// The text of what console programs print. It serves the Windows build; only tests call it here.
#pragma once

#include <string>
#include <string_view>

namespace orbiquill::platform::windows {

// Text from the bytes a console program printed: UTF-8 or UTF-16 with or without a mark, else the locale's character
// set, else UTF-8 with invalid sequences replaced.
std::string decode_console_output(std::string_view bytes);

}  // namespace orbiquill::platform::windows

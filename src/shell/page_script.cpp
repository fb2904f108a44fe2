/*
 * Wraps the transport and channel code in one strict-mode function that runs at once, which keeps
 * their declarations out of the page's global scope.
 */
#include "shell/page_script.h"

#include <fmt/format.h>

#include "platform/system.h"

namespace orbiquill::embedded {
std::string_view transport_js();
}  // namespace orbiquill::embedded

namespace orbiquill::shell {

std::string page_script(std::string_view channel) {
    return fmt::format("(() => {{\n'use strict';\n{}\n{}\ninstallTransport('{}', connect);\n}})();\n",
                       embedded::transport_js(), channel, platform::os_name());
}

}  // namespace orbiquill::shell

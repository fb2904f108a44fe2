// Which shell operations a page may call, and which addresses it may open.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"

namespace orbiquill::shell {

// Local pages are those that the shell serves from the embedded files.
enum class Origin { Local, Remote };

// "plugin:<module>|<command>", as opposed to a command of the application.
bool is_shell_operation(std::string_view command);

class AccessTable {
public:
    // Resolves a capability's permissions: "default", which `default_permissions` defines for each module, and
    // "allow-<command-with-dashes>". Both arguments are JSON documents like those in app-config/.
    static platform::Outcome<AccessTable> resolve(std::string_view capability, std::string_view default_permissions);

    // The application's own commands are open to every local page; a remote page may call nothing.
    bool admits(std::string_view command, const std::string& window_label, Origin origin) const;
    bool admits_url(const std::string& url) const;

    const std::set<std::string, std::less<>>& allowed_commands() const { return commands_; }

private:
    std::set<std::string, std::less<>> commands_;
    std::vector<std::string> window_patterns_;
    std::vector<std::string> url_patterns_;
};

}  // namespace orbiquill::shell

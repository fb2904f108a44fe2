#pragma once

#include "support/child.h"
#include "support/temp_home.h"

namespace orbiquill::test {

// A private session bus, on which nothing can be activated, for the programs that the test starts from here on.
class SessionBus {
public:
    explicit SessionBus(const TempHome& home)
        : daemon_({"dbus-daemon", "--nofork", "--print-address", "--config-file", write_configuration(home)}),
          address_("DBUS_SESSION_BUS_ADDRESS", daemon_.read_line().value()) {}

private:
    static fs::path write_configuration(const TempHome& home) {
        const auto file = home.path() / "run/bus.conf";
        put_file(file, "<busconfig><listen>unix:path=" + (home.path() / "run/session-bus").string() + R"(</listen>
            <policy context="default"><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/></policy>
            </busconfig>)");
        return file;
    }

    Child daemon_;
    ScopedEnv address_;
};

}  // namespace orbiquill::test

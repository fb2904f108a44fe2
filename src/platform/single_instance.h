// Keeps the application to one process per user: a later launch hands its command line to the running one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace orbiquill::platform {

struct Launch {
    std::vector<std::string> argv;
    std::string cwd;

    bool operator==(const Launch&) const = default;
};

// Held by the running instance for as long as it uses the application's files.
class InstanceClaim {
public:
    virtual ~InstanceClaim() = default;

    // For an instance that is ending: further launches wait for the claim to be released, and one of them takes it.
    virtual void stop_receiving() = 0;
};

// Null when another instance runs and has taken `launch`. Otherwise `on_launch` receives the later launches of the same
// user, on a thread of its own. Fails when there is nowhere to meet, or when the other instance does not answer.
[[nodiscard]] Outcome<std::unique_ptr<InstanceClaim>> claim_single_instance(const Launch& launch,
                                                                            std::function<void(Launch)> on_launch);

}  // namespace orbiquill::platform

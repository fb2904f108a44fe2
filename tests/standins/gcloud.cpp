#include <unistd.h>

#include "standin.h"

namespace standin {

void run_gcloud(Call call) {
    call.misbehave();
    if (call.args != std::vector<std::string>{"--version"}) die(call, "unsupported arguments");
    say("Google Cloud SDK 500.0.0");

    // The real launcher hands over to this interpreter, so it only works when the interpreter does.
    const auto python = variable("CLOUDSDK_PYTHON");
    if (python.empty()) return;
    execl(python.c_str(), python.c_str(), "--version", nullptr);
    die(call, "cannot run " + python);
}

}  // namespace standin

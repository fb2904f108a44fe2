// The interpreter of an environment that the micromamba stand-in made.
#include "standin.h"

namespace standin {

void run_python(Call call) {
    call.misbehave();
    if (call.args != std::vector<std::string>{"--version"}) die(call, "unsupported arguments");
    // bin/python is a link to bin/python<major.minor>.
    const std::string program = fs::read_symlink("/proc/self/exe").filename();
    say("Python " + program.substr(call.tool.size()) + ".0");
}

}  // namespace standin

// crasher HOW [REASON]: fails in the named way, with the application's crash handling in place. A panic gives the
// reason when there is one.
#include <csignal>
#include <thread>

#include "logs/crash.h"
#include "logs/log.h"
#include "setup.h"

void fail_by(std::string_view how, const char* reason) {
    if (how == "panic") orbiquill::logs::panic(reason ? reason : "gave up on access_token=abc");
    if (how == "exception") std::jthread([] { throw std::runtime_error("nobody caught this"); });
    if (how == "textless") throw 42;
    if (how == "signal") std::raise(SIGSEGV);
}

int main(int argc, char** argv) {
    orbiquill::prepare_process();
    orbiquill::logs::init_file_logging();
    fail_by(argv[1], argc > 2 ? argv[2] : nullptr);
}

// crasher HOW: fails in the named way, with the application's crash handling in place.
#include <csignal>
#include <thread>

#include "logs/crash.h"
#include "logs/log.h"
#include "setup.h"

void fail_by(std::string_view how) {
    if (how == "panic") orbiquill::logs::panic("gave up on access_token=abc");
    if (how == "exception") std::jthread([] { throw std::runtime_error("nobody caught this"); });
    if (how == "textless") throw 42;
    if (how == "signal") std::raise(SIGSEGV);
}

int main(int, char** argv) {
    orbiquill::prepare_process();
    orbiquill::logs::init_file_logging();
    fail_by(argv[1]);
}

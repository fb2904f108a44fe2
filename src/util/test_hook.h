// A function that production code calls at one point, so that a test can act there; only test builds ever set one.
#pragma once

#include <atomic>

namespace orbiquill {

class TestHook {
public:
    void set(void (*hook)()) {
#ifdef ORBIQUILL_TEST_BUILD
        hook_ = hook;
#else
        (void)hook;
#endif
    }
    void run() const {
        if (const auto hook = hook_.load()) hook();
    }

private:
    std::atomic<void (*)()> hook_{nullptr};
};

}  // namespace orbiquill

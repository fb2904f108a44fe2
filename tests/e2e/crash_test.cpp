#include <csignal>

#include "support/child.h"
#include "support/printers.h"
#include "support/temp_home.h"

namespace orbiquill::test {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;

TEST(Crash, LeavesACrashLogAndALogRecord) {
    struct Case {
        std::string how;
        int status;
        std::string reason;
    };
    for (const auto& [how, status, reason] : std::vector<Case>{
             {"panic", 101, R"(gave up on access_token=\[REDACTED\])"},
             {"exception", 101, "nobody caught this"},
             {"textless", 101, "无法解析的自定义 Panic 信息"},
             {"signal", 128 + SIGSEGV, "Segmentation fault"},
         }) {
        SCOPED_TRACE(how);
        const TempHome home;
        EXPECT_EQ(Child({built_program("crasher"), how}, home.path()).wait(), status);

        const auto crash_log = home.crash_log();
        EXPECT_THAT(crash_log,
                    MatchesRegex("【FATAL CRASH】线程 Panic 导致程序崩溃!\n位置: \\[[^\n]+\\.cpp:[0-9]+:[0-9]+\\]\n"
                                 "原因: " +
                                 reason + "\n\nBacktrace:\n.*panic_hook.*\n"));
        EXPECT_THAT(file_content(home.log_file()), HasSubstr("[panic][ERROR] " + crash_log));
    }
}

}  // namespace
}  // namespace orbiquill::test

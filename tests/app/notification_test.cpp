/*
 * Sends notification requests through the command interface and compares both the reply and the
 * calls that the notifier recorded.
 */
#include "support/app_fixture.h"

namespace orbiquill::test {
namespace {

class Notification : public AppTest {
protected:
    Reply show(std::string title, std::string body) {
        return invoke("show_system_notification", {{"title", title}, {"body", body}});
    }
};

TEST_F(Notification, TrimsItsTextsAndSkipsABlankTitle) {
    // U+3000, the ideographic space, counts as white space, so this title is blank.
    EXPECT_THAT(show(" \u3000\n", "ignored"), SucceedsWith(IsJson("null")));
    EXPECT_THAT(show("\n Export done ", "\ttask 1 \n"), Succeeds());
    EXPECT_THAT(show("Failed", " "), Succeeds());
    // The exact list also proves that the blank title caused no call, while a blank body still
    // did.
    EXPECT_THAT(notifier->calls, testing::ElementsAre("Export done|task 1", "Failed|"));
}

TEST_F(Notification, ReportsAFailingService) {
    notifier->failure = "no service";
    EXPECT_THAT(show("Done", ""),
                FailsWith(IsJson(R"({"success":false,"code":"INTERNAL_ERROR","message":"系统通知失败: no service"})")));
}

}  // namespace
}  // namespace orbiquill::test

/*
 * Drives a shell host the way a page does, with JSON requests, and checks the replies, the actions
 * recorded by the fake windows and the event batches that reach each page. The fixture sets up a
 * host on a hand-turned loop with two pages, main and settings. Requests sent through its helpers
 * turn the loop once before the reply is read, which also delivers events that were waiting. An
 * event emitted straight from the backend stays queued, so a test has to turn the loop, or send
 * another request, before it looks at the batches.
 */
#include <thread>

#include "shell/fake_host.h"
#include "support/app_fixture.h"

namespace orbiquill::shell {
namespace {

using namespace test;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

class HostTest : public AppTest {
protected:
    struct Page {
        // The callback captures this, so a page must stay where it was built for as long as the
        // host may deliver to it.
        Page(Host& host, std::string label)
            : caller{std::move(label), host.events().open_page([this](auto& batch) { batches.push_back(batch); }),
                     Origin::Local} {}

        // Each element is one delivery: the text of a JSON array of [event, payload] pairs, such
        // as [["tick",1]]. Declared before the caller, so that it exists when the callback is
        // registered.
        std::vector<std::string> batches;
        Caller caller;
    };

    // The member initialisers have already opened both pages when their windows are created here.
    HostTest() {
        host.create_configured_windows();
        EXPECT_THAT(host.create_window({.label = "settings"}), Succeeds());
    }

    // The callback writes into a local variable, so it has to have run by the end of this turn.
    // The ok flag then decides whether the value or the error is handed back.
    Reply send(const Page& page, const std::string& request) {
        Json reply;
        host.invoke(page.caller, request, [&reply](const std::string& text) { reply = Json::parse(text); });
        loop.turn();
        return reply.at("ok") ? resolve(reply.at("value")) : reject(reply.at("error"));
    }

    // Takes the name without its prefix: "window|show" is sent as the command
    // "plugin:window|show".
    Reply operate(const Page& page, const std::string& operation, const Json& args = Json::object()) {
        return send(page, json::to_compact({{"command", "plugin:" + operation}, {"args", args}}));
    }

    // Returns the id of the new subscription, which event|unlisten expects as eventId.
    Json listen(const Page& page, const char* event) {
        return operate(page, "event|listen", {{"event", event}}).value();
    }

    void emit(const char* event, const Json& payload) { ASSERT_THAT(app.emit(event, payload), Succeeds()); }

    // The order of these members matters: the host is built from the context and the loop, and the
    // pages from the host. Destruction runs the other way round.
    const Context context = build_generated_context({});
    ManualLoop loop;
    FakeHost host{app, context, loop};
    Page main{host, "main"};
    Page settings{host, "settings"};
};

TEST_F(HostTest, CallsThatCannotRunAreRejectedWithAText) {
    // The failures differ by how far a call gets. An unknown plugin such as tray is not found,
    // while window|center is stopped by the permissions; arguments that are not an object count as
    // lacking the key; text that is not JSON fails like a request without a command.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"command":"nothing"})", "Command nothing not found"},
        {R"({"command":"plugin:tray|new"})", "Command plugin:tray|new not found"},
        {R"({"command":"plugin:window|center"})", "Command plugin:window|center not allowed by ACL"},
        {R"({"command":"plugin:event|listen"})", "missing required key event"},
        {R"({"command":"plugin:event|emit","args":7})", "missing required key event"},
        {R"({"command":"plugin:window|show","args":{"label":"gone"}})", "window `gone` not found"},
        {R"({"command":"plugin:log|log","args":{"level":"loud","message":""}})", "unknown level `loud`"},
        {R"({"args":{}})", "invalid request"},
        {"undefined", "invalid request"},
    };
    for (const auto& [request, text] : cases) EXPECT_THAT(send(main, request), FailsWith(IsJson(HasSubstr(text))));
}

TEST_F(HostTest, AWindowCannotBorrowAnothersPermissions) {
    // This label has a page but no window and no window permissions. Permission goes by the
    // caller's label and not by the target's, so naming main in the arguments does not help, while
    // a command of the application itself still runs.
    const Page other(host, "other");
    EXPECT_THAT(send(other, R"({"command":"get_app_version"})"), SucceedsWith("0.4.0-beta.1"));
    EXPECT_THAT(operate(other, "window|hide", {{"label", "main"}}),
                FailsWith("Command plugin:window|hide not allowed by ACL"));
    // An empty action shows that the call was stopped before it reached the window.
    EXPECT_EQ(host.window("main").last_action, "");
}

TEST_F(HostTest, WindowOperationsActOnTheNamedWindowElseOnTheCaller) {
    // toggle_maximize has to come last: the fake window reports itself maximized only while that
    // is its latest action, and the query on settings below relies on it.
    for (const std::string action :
         {"minimize", "unminimize", "show", "hide", "set_focus", "start_dragging", "toggle_maximize"}) {
        EXPECT_THAT(operate(settings, "window|" + action), SucceedsWith(nullptr));
        EXPECT_EQ(host.window("settings").last_action, action);
    }
    EXPECT_THAT(operate(main, "window|is_maximized"), SucceedsWith(false));
    EXPECT_THAT(operate(main, "window|is_maximized", {{"label", "settings"}}), SucceedsWith(true));
    EXPECT_THAT(operate(main, "window|set_title", {{"label", "settings"}, {"value", "设置"}}), Succeeds());
    EXPECT_EQ(host.window("settings").config.title, "设置");
}

TEST_F(HostTest, QueriesAnswerInTheirDocumentedForm) {
    // The null for the primary monitor comes from the fake host, which reports none; the other
    // monitor values are those of the fake window.
    const std::pair<const char*, const char*> cases[] = {
        {"window|get_all_windows", R"(["main","settings"])"},
        {"window|current_monitor",
         R"({"name":"DP-1","position":{"x":1,"y":2},"size":{"width":3840,"height":2160},"scaleFactor":2})"},
        {"window|primary_monitor", "null"},
        {"notification|is_permission_granted", "true"},
        {"notification|request_permission", R"("granted")"},
    };
    for (const auto& [operation, result] : cases) EXPECT_THAT(operate(main, operation), SucceedsWith(IsJson(result)));
}

TEST_F(HostTest, CreatesAWindowOnlyUnderANewLabelAndForAPageOfTheApplication) {
    const auto create = [this](const char* label, const char* url) {
        const Json options{{"label", label}, {"url", url}, {"minWidth", 480}, {"hiddenTitle", true}};
        return operate(main, "webview|create_webview_window", {{"options", options}});
    };
    // Listening starts before the refused attempts, so the single batch expected at the end also
    // proves that none of them announced a window.
    listen(main, "window://created");

    EXPECT_THAT(create("settings", "/"), FailsWith(IsJson(HasSubstr("already exists"))));
    EXPECT_THAT(create("extra", "https://example.org/"), FailsWith(IsJson(HasSubstr("not a page"))));
    // An address with two leading slashes names another host, although it starts like a path of
    // the application.
    EXPECT_THAT(create("extra", "//example.org/"), FailsWith(IsJson(HasSubstr("not a page"))));
    ASSERT_THAT(create("extra", "index.html"), Succeeds());
    // The relative address gains a leading slash on its way into the configuration.
    EXPECT_EQ(host.window("extra").config.url, "/index.html");
    EXPECT_EQ(host.window("extra").config.min_width, 480);
    EXPECT_THAT(main.batches, ElementsAre(R"([["window://created",{"label":"extra"}]])"));
}

TEST_F(HostTest, TheApplicationEndsWithItsLastWindow) {
    int close_requests = 0;
    windowless.on_close_requested = [&] { ++close_requests; };
    listen(settings, "window://destroyed");

    // The two closing calls together must lead to one close request and one destroyed event.
    host.close_window("main");
    ASSERT_THAT(operate(main, "window|close"), Succeeds());
    loop.turn();
    EXPECT_EQ(close_requests, 1);
    EXPECT_EQ(app.main_window(), nullptr);
    EXPECT_THAT(settings.batches, ElementsAre(R"([["window://destroyed",{"label":"main"}]])"));
    // The settings window is still open, so the loop must not have been told to quit yet.
    EXPECT_FALSE(loop.ending);

    ASSERT_THAT(operate(settings, "window|close"), Succeeds());
    EXPECT_EQ(loop.ending.value().exit_status, 0);
}

TEST_F(HostTest, OpensOnlyWebMailAndPhoneAddressesAndOnlyWithTheUsersHandler) {
    const auto open = [this](const std::string& url) { return operate(main, "opener|open_url", {{"url", url}}); };
    for (const std::string url : {"https://example.org/a/b?c", "http://localhost:8085/", "mailto:a@b.c", "tel:+1"}) {
        EXPECT_THAT(open(url), Succeeds());
        // Taking the record out leaves it empty for the next address, and for the check below that
        // no refused address reached the opener.
        EXPECT_THAT(std::exchange(opener->calls, {}), ElementsAre("open_url " + url));
    }
    // Near misses are included: a leading space and an https address without its slashes are
    // refused too.
    for (const std::string url : {"file:///etc/hosts", "javascript:1", "/bin/sh", " https://a", "https:a", ""}) {
        EXPECT_THAT(open(url), FailsWith("Not allowed to open url " + url));
    }
    // Naming a program is refused even when the address alone would be accepted.
    EXPECT_THAT(operate(main, "opener|open_url", {{"url", "https://a"}, {"with", "sh"}}),
                FailsWith("Not allowed to open url https://a with sh"));
    EXPECT_THAT(opener->calls, IsEmpty());

    opener->failure = "no browser";
    EXPECT_THAT(open("https://a"), FailsWith("no browser"));
}

TEST_F(HostTest, AnEventOfAPageReachesTheBackendAndEachListeningPageOnceBeforeTheAnswer) {
    listen(main, "changed");
    // A second subscription of the same page must not double the delivery.
    listen(main, "changed");
    listen(settings, "changed");
    listen(settings, "other");

    std::size_t batches_at_answer = 0;
    // The count is taken inside the answer's callback, because after the turn it could no longer
    // show which of the two came first.
    host.invoke(main.caller, R"({"command":"plugin:event|emit","args":{"event":"changed","payload":"fr-FR"}})",
                [&](const std::string&) { batches_at_answer = main.batches.size(); });
    loop.turn();

    EXPECT_EQ(batches_at_answer, 1);
    EXPECT_THAT(main.batches, ElementsAre(R"([["changed","fr-FR"]])"));
    EXPECT_EQ(settings.batches, main.batches);
    EXPECT_THAT(events.payloads("changed"), ElementsAre("fr-FR"));
}

TEST_F(HostTest, EventsStopWithThePagesLastSubscriptionOrWithThePage) {
    const auto first = listen(main, "tick");
    const auto second = listen(main, "tick");
    listen(settings, "tick");

    ASSERT_THAT(operate(main, "event|unlisten", {{"eventId", first}}), Succeeds());
    // Succeeds without effect: main keeps its second subscription and still receives the first
    // tick.
    ASSERT_THAT(operate(settings, "event|unlisten", {{"eventId", second}}), Succeeds());  // not its own
    emit("tick", 1);
    // The first tick is still queued at this point, so closing the page must also drop what was
    // waiting for it. The second tick is emitted when no subscription is left.
    host.events().close_page(settings.caller.page);
    ASSERT_THAT(operate(main, "event|unlisten", {{"eventId", second}}), Succeeds());
    emit("tick", 2);
    loop.turn();

    EXPECT_THAT(main.batches, ElementsAre(R"([["tick",1]])"));
    EXPECT_THAT(settings.batches, IsEmpty());
}

TEST_F(HostTest, ABurstCostsTheMainThreadNothingWithoutAListenerAndOneDeliveryWithOne) {
    const auto burst = [this] {
        // Emits from another thread, as a running task would, and joins it before returning, so
        // the queue can then be read without its lock.
        std::jthread([this] {
            for (int line = 0; line < 1000; ++line) emit("cli-stream-log", line);
        }).join();
    };
    // A listener for a different event must not cause work for this burst.
    listen(main, "cli-task-progress");
    burst();
    EXPECT_THAT(loop.queue, IsEmpty());

    listen(main, "cli-stream-log");
    burst();
    // A thousand events share one queued delivery, which then carries them in the order of
    // emission.
    EXPECT_EQ(loop.queue.size(), 1);
    loop.turn();
    ASSERT_EQ(main.batches.size(), 1);
    const auto batch = Json::parse(main.batches[0]);
    ASSERT_EQ(batch.size(), 1000);
    for (int line = 0; line < 1000; ++line) ASSERT_EQ(batch[line][1], line);
}

TEST_F(HostTest, LogRecordsTravelBothWays) {
    listen(settings, "log://log");
    ASSERT_THAT(operate(main, "log|log", {{"level", "warn"}, {"message", "low disk"}}), Succeeds());

    EXPECT_THAT(log.lines(), ElementsAre("[webview][WARN] low disk"));
    // Reads the first batch, its first event, and that event's payload.
    const auto record = Json::parse(settings.batches.at(0))[0][1];
    EXPECT_EQ(record["level"], "warn");
    // Compares just the end, which leaves room for text in front of the line.
    EXPECT_THAT(record["message"].get<std::string>(), testing::EndsWith("[webview][WARN] low disk"));
}

}  // namespace
}  // namespace orbiquill::shell

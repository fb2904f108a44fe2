/*
 * Lets a test drive an App in its own process, turning the callback that answers a dispatched
 * command into a call that blocks until the reply or a timeout.
 */
#include "support/app_fixture.h"

#include <future>

#include "command_table.h"
#include "setup.h"

namespace orbiquill::test {

Reply invoke_on(const CommandRegistry& commands, App& app, std::string command, Json args) {
    // Shared with the callback, so an answer that arrives after the timeout still has a promise to
    // set.
    const auto answer = std::make_shared<std::promise<Reply>>();
    auto future = answer->get_future();
    commands.dispatch(app, {command, std::move(args), [answer](Reply reply) { answer->set_value(std::move(reply)); }});
    if (future.wait_for(kPatience) != std::future_status::ready) throw std::runtime_error("no answer to " + command);
    return future.get();
}

AppTest::AppTest() {
    app.set_main_window(&windowless);
}

AppTest::~AppTest() {
    // Runs before the members are destroyed, so work that is still stopping can use them.
    EXPECT_TRUE(app.runtime().shutdown(kPatience)) << "background work ignored the stop request";
}

void AppTest::start() {
    if (const auto ready = setup_app(app, {}); !ready) throw std::runtime_error(ready.error().fmt_debug());
    log.clear();
    events.clear();
}

Reply AppTest::invoke(std::string command, Json args) {
    return invoke_on(command_table(), app, std::move(command), std::move(args));
}

}  // namespace orbiquill::test

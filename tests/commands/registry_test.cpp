/*
 * Runs small functions through a command table: each is registered with a name, a mode and its
 * parameter keys, then called with JSON, and the reply or the log is compared. The fixture fills
 * the same table for each of its tests, and call() waits for the reply whatever the mode. Tests
 * that care about threads or reply order hand their own responder to the table instead. The
 * remaining ones read the table's signatures, as a list and as TypeScript text.
 */
#include "commands/registry.h"

#include <fmt/format.h>

#include <future>
#include <thread>

#include "commands/typescript.h"
#include "config/models.h"
#include "support/app_fixture.h"

namespace orbiquill::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Reaches pass_gate as state managed by the app, not as a JSON argument. Setting the promise lets
// the waiting command go on.
struct Gate {
    std::promise<void> opened;
};

// An absent and a null times both arrive as an empty optional and add no exclamation mark; 2 gives
// "Ada!!".
std::string greet(const std::string& user_name, std::optional<std::uint32_t> times) {
    return user_name + std::string(times.value_or(0), '!');
}

Result<> refuse() {
    return fail(AppError::task_not_found("abc"));
}

// Throws instead of returning an error, to exercise the path that turns exceptions into replies.
Result<> blow_up() {
    throw std::runtime_error("boom");
}

// Blocks its thread until the gate opens. A promise hands out its future once, so one Gate serves
// one call.
Result<std::string> pass_gate(Gate& gate, std::string answer) {
    gate.opened.get_future().wait();
    return answer;
}

// Its signature is what counts: the bindings test looks for both type names and for interfaces
// reached through them.
Result<config::CondaConfig> apply_patch(const config::SettingsPatch& patch) {
    return patch.conda.value_or(config::CondaConfig{});
}

class Commands : public AppTest {
protected:
    Commands() {
        using enum CommandMode;
        table.add("greet", Sync, "Greets.", greet, "userName", "times");
        table.add("greet_later", Async, "", greet, "userName", "times");
        table.add("refuse", Async, "", refuse);
        table.add("blow_up", Async, "", blow_up);
        // The gate gets a key like any parameter, though it is looked up in the app; the key only
        // shows in the error when no Gate is managed.
        table.add("pass_gate", Async, "", pass_gate, "gate", "answer");
        table.add("apply_patch", Sync, "", apply_patch, "patch");
    }

    Reply call(std::string command, std::string_view args = "{}") {
        return invoke_on(table, app, std::move(command), Json::parse(args));
    }

    CommandRegistry table;
};

TEST_F(Commands, DecodesArgumentsByKey) {
    // Keys may come in any order, and the unknown key "other" is ignored.
    EXPECT_THAT(call("greet", R"({"times":2,"other":[],"userName":"Ada"})"), SucceedsWith("Ada!!"));
    EXPECT_THAT(call("greet", R"({"userName":"Ada"})"), SucceedsWith("Ada"));
    EXPECT_THAT(call("greet_later", R"({"userName":"Ada","times":null})"), SucceedsWith("Ada"));
}

TEST_F(Commands, RejectsTheFirstBadParameterWithAPlainTextAndLogsNothing) {
    const std::string missing =
        "invalid args `userName` for command `greet`: command greet missing required key userName";
    // Both arguments are bad here, since userName is misspelt and -1 is no u32, but only the first
    // parameter in declaration order is reported.
    EXPECT_THAT(call("greet", R"({"user_name":"Ada","times":-1})"), FailsWith(missing));
    // A null in place of the arguments counts as an empty set, so the complaint is about the
    // missing key and not about the type.
    EXPECT_THAT(call("greet", "null"), FailsWith(missing));
    EXPECT_THAT(call("greet", R"({"userName":"Ada","times":"2"})"),
                FailsWith(R"(invalid args `times` for command `greet`: invalid type: string "2", expected u32)"));
    // This test manages no Gate, and that is reported before the missing answer.
    EXPECT_THAT(call("pass_gate"), FailsWith("state not managed for field `gate` on command `pass_gate`"));
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(Commands, ArgumentsThatAreNotAnObjectAreRefusedEvenWithoutParameters) {
    for (const char* args : {R"("x")", "[]", "1", "true"}) {
        // "refuse" takes no parameters, so this shows that the shape of the arguments is checked
        // even when nothing would be read from them.
        for (const char* command : {"greet", "refuse"}) {
            EXPECT_THAT(
                call(command, args),
                FailsWith(testing::StartsWith(fmt::format("invalid args for command `{}`: invalid type: ", command))))
                << command << ' ' << args;
        }
    }
    EXPECT_THAT(call("greet", R"({"userName":"Ada"})"), Succeeds());
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(Commands, AnUnknownNameIsEchoedMaskedAndShort) {
    // The name is 64 << 20 = 67108864 characters long; the error repeats the first 200 and an
    // ellipsis.
    const auto huge = invoke_on(table, app, std::string(64 << 20, 'x'));
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), "Command " + std::string(200, 'x') + "… not found");
    EXPECT_THAT(call("ya29.a0AfH6SMBx0123456789abcdef"), FailsWith("Command ya29.[REDACTED] not found"));
}

TEST_F(Commands, FailuresAndExceptionsBecomeErrorRecords) {
    EXPECT_THAT(call("refuse"),
                FailsWith(IsJson(R"({"success":false,"code":"TASK_NOT_FOUND","message":"未找到活跃任务: abc"})")));
    // Read before blow_up is called, so the log holds the line of the refusal alone.
    EXPECT_THAT(log.lines(), ElementsAre("[app][ERROR] [TASK_NOT_FOUND] 未找到活跃任务: abc"));
    EXPECT_THAT(
        call("blow_up"),
        FailsWith(IsJson(R"({"success":false,"code":"INTERNAL_ERROR","message":"命令 blow_up 异常终止: boom"})")));
}

TEST_F(Commands, ASyncCommandAnswersOnTheCallingThreadAndAnUnknownOneNotAtAll) {
    std::vector<std::thread::id> answered_on;
    const Responder respond = [&](Reply) { answered_on.push_back(std::this_thread::get_id()); };

    // An unknown name is reported by the return value alone: the responder is not called, which is
    // why answered_on ends with a single entry.
    EXPECT_FALSE(table.invoke_handler(app, {"gree", {}, respond}));
    EXPECT_TRUE(table.invoke_handler(app, {"greet", {{"userName", ""}}, respond}));
    EXPECT_THAT(answered_on, ElementsAre(std::this_thread::get_id()));
}

TEST_F(Commands, AsyncCommandsMayAnswerInTheOppositeOrder) {
    // The Gate has to be managed before the dispatch, or pass_gate would be refused for want of
    // its state.
    auto& gate = app.manage(std::make_unique<Gate>());
    // A promise cannot be copied, so the callback shares it through a pointer.
    const auto first = std::make_shared<std::promise<Reply>>();
    auto first_reply = first->get_future();
    table.dispatch(app, {"pass_gate", {{"answer", "first"}}, [first](Reply reply) { first->set_value(reply); }});

    EXPECT_THAT(call("greet_later", R"({"userName":"second"})"), SucceedsWith("second"));
    // A wait of zero seconds only asks whether the first command is still held, after the second
    // has already answered.
    EXPECT_EQ(first_reply.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // Must come before get(), which would otherwise wait forever.
    gate.opened.set_value();
    EXPECT_THAT(first_reply.get(), SucceedsWith("first"));
}

TEST(CommandSections, RowsComeSectionBySectionEachInTheOrderAdded) {
    using enum CommandMode;
    CommandRegistry table;
    // The sections are requested in the reverse of the order in which their rows are expected, so
    // neither the requests nor the additions can explain the result. "version" is added fifth and
    // directly to the table, yet comes first.
    auto projects = table.section(CommandSection::CloudProjects);
    auto tasks = table.section(CommandSection::EarthEngineTasks);
    auto listing = table.section(CommandSection::ProjectListing);
    projects.add("billing", Async, "", refuse);
    tasks.add("tasks", Async, "", refuse);
    projects.add("members", Async, "", refuse);
    listing.add("projects", Async, "", refuse);
    table.add("version", Sync, "", refuse);
    tasks.add("cached_tasks", Async, "", refuse);

    json::TypeRegistry types;
    std::vector<std::string> names;
    for (const auto& signature : table.collect_command_signatures(types)) names.push_back(signature.name);
    EXPECT_THAT(names, ElementsAre("version", "projects", "tasks", "cached_tasks", "billing", "members"));
}

TEST_F(Commands, BindingsDescribeOnlyTheJsonArguments) {
    const auto bindings = render_typescript_bindings(table);
    // The gate is left out of pass_gate's args because callers cannot supply it. greet returns a
    // plain string and is marked infallible, while functions returning a Result are fallible.
    for (const auto* expected : {
             "  /** Greets. */\n  greet: { args: { userName: string; times?: number | null }; result: string };\n",
             "  refuse: { args: Record<string, never>; result: null };\n",
             "  apply_patch: { args: { patch: SettingsPatch }; result: CondaConfig };\n",
             R"(  { name: "greet", mode: "sync", args: ["userName", "times"], fallible: false },)",
             R"(  { name: "pass_gate", mode: "async", args: ["answer"], fallible: true },)",
             "export interface WindowPosition {\n  x: number;\n  y: number;\n}\n",
             "  organizations?: Array<GCloudOrganizationEntry>;\n",
         }) {
        EXPECT_THAT(bindings, HasSubstr(expected));
    }
}

}  // namespace
}  // namespace orbiquill::test

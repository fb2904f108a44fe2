// Secrets that reach the application through every way in never reach a log, a crash log or a reply.
#include <random>

#include "support/headless.h"
#include "support/standins.h"

namespace orbiquill::test {
namespace {

using testing::HasSubstr;
using testing::Not;

std::string random_body(std::mt19937& engine, std::size_t length) {
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    std::string body;
    for (std::size_t i = 0; i < length; ++i) body += kAlphabet[pick(engine)];
    return body;
}

struct Secret {
    std::string text;  // as it arrives
    std::string part;  // what must never be seen again
};

std::vector<Secret> secrets() {
    std::mt19937 engine{std::random_device{}()};
    const auto body = [&engine](std::size_t length) { return random_body(engine, length); };
    const auto key = body(64) + "\n" + body(64) + "\n" + body(30);
    const auto inner = body(40);
    const auto jwt = "eyJ" + body(20) + ".eyJ" + body(30) + "." + body(43);
    std::vector<Secret> all{
        {"-----BEGIN PRIVATE KEY-----\n" + key + "\n-----END PRIVATE KEY-----", key.substr(0, 64)},
        {R"({"private_key" : "-----BEGIN RSA PRIVATE KEY-----\n)" + inner +
             R"(\n-----END RSA PRIVATE KEY-----\n", "x": 1})",
         inner},
        {R"({"client_secret":")" + body(24) + R"("})", ""},
        {R"({"refresh_token": ")" + body(24) + R"("})", ""},
        {R"({"access_token" :")" + body(24) + R"("})", ""},
        {R"({"id_token":")" + body(24) + R"("})", ""},
        {"authorization: bearer " + body(30), ""},
        {"Authorization: Basic " + body(20) + "9=", ""},
        {"Negotiate YII" + body(30), ""},
        {"jwt " + jwt, jwt.substr(3)},
        {"/ya29.a0" + body(40), ""},
        {"saved 1//0g" + body(40), ""},
        {"secret GOCSPX-" + body(28), ""},
        {"key AIza" + body(35), ""},
        // The shapes masked from the start
        {"access_token=" + body(24), ""},
        {"http://localhost:8085/?state=s&code=4%2F0A" + body(30), ""},
        {"Bearer " + body(30), ""},
        {"code 4/0A" + body(30), ""},
    };
    // Unless named, the secret is the random part at the end of the text, before any closing quotes.
    for (auto& secret : all) {
        if (!secret.part.empty()) continue;
        const auto end = secret.text.find_last_not_of("\"}, x:1");
        secret.part = secret.text.substr(end - 15, 16);
    }
    return all;
}

class SecretsTest : public testing::Test {
protected:
    // Every log file, the crash logs among them.
    std::string all_logs() const {
        std::string logs;
        for (const auto& name : names_in(home.log_dir())) logs += file_content(home.log_dir() / name);
        return logs;
    }

    TempHome home;
    StandIns tools;
    const std::vector<Secret> sample = secrets();
};

TEST_F(SecretsTest, NoSecretReachesALogOrAReply) {
    std::string output = "ordinary line before\n";
    for (const auto& secret : sample) output += secret.text + '\n';
    tools.place(home.data_root() / "mamba/bin/micromamba");
    const ScopedEnv print("ORBIQUILL_STANDIN_MICROMAMBA", "print"), text("ORBIQUILL_STANDIN_OUTPUT", output);
    const std::string image =
        "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQ"
        "DwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
    const std::string ordinary = "/home/ana/envs/gee-1.2.3/lib numpy-1.26.4 gdal=3.8.1";
    const std::string password = "pw-" + std::to_string(std::random_device{}()) + "-kept-secret";

    std::vector<Reply> replies;
    std::string emitted;
    std::string emitted_texts;
    {
        Headless host;
        ASSERT_THAT(host.call("start_cli_task", {{"taskId", "t"}, {"tool", "micromamba"}, {"args", {"--version"}}}),
                    Succeeds());
        EXPECT_EQ(
            host.await_event("cli-task-lifecycle", [](const Json& event) { return event.at("status") != "started"; })
                .at("status"),
            "finished");

        // A logged command line masks its secret options.
        ASSERT_THAT(host.call("start_cli_task", {{"taskId", "options"},
                                                 {"tool", "micromamba"},
                                                 {"args", {"--password", password, "--token", password}}}),
                    Succeeds());
        host.await_event("cli-task-lifecycle", [](const Json& event) {
            return event.at("task_id") == "options" && event.at("status") != "started";
        });

        std::string message = ordinary;
        for (const auto& secret : sample) message += " | " + secret.text;
        replies.push_back(host.call("report_frontend_error", {{"payload", {{"message", message}, {"stack", output}}}}));
        replies.push_back(host.call("report_frontend_error", {{"payload", {{"message", ordinary}, {"url", image}}}}));
        for (const auto& secret : sample) {
            replies.push_back(host.call("start_cli_task", {{"taskId", "cwd"},
                                                           {"tool", "micromamba"},
                                                           {"args", {"--version"}},
                                                           {"cwd", "/nowhere/" + secret.text}}));
            replies.push_back(host.call("parse_conda_environment_yml_cmd",
                                        {{"payload", {{"filePath", "/nowhere/" + secret.text + ".yml"}}}}));
            replies.push_back(host.call(secret.text));
        }
        for (const auto& event : host.events()) {
            emitted += json::to_compact(event.payload) + '\n';
            for (const char* key : {"message", "text"}) {
                if (event.payload.contains(key) && event.payload.at(key).is_string()) {
                    emitted_texts += event.payload.at(key).get<std::string>() + '\n';
                }
            }
        }
    }
    std::string reason;
    for (const auto& secret : sample) reason += secret.text + '\n';
    EXPECT_EQ(Child({built_program("crasher"), "panic", reason}, home.path()).wait(), 101);

    const auto logs = all_logs();
    EXPECT_THAT(logs, HasSubstr("[t][stdout] ordinary line before"));
    EXPECT_THAT(logs, HasSubstr("[t][stderr] ordinary line before"));
    EXPECT_THAT(logs, HasSubstr(ordinary));
    EXPECT_THAT(logs, HasSubstr(image));
    EXPECT_THAT(home.crash_log(), HasSubstr("【FATAL CRASH】"));
    std::string answers;
    for (const auto& reply : replies) answers += json::to_compact(reply ? *reply : reply.error()) + '\n';
    EXPECT_THAT(answers, HasSubstr("工作目录不存在: /nowhere/"));
    EXPECT_THAT(answers, HasSubstr("yml 文件不存在: /nowhere/"));
    EXPECT_THAT(logs, HasSubstr(R"(["--password", "[REDACTED]", "--token", "[REDACTED]"])"));
    EXPECT_THAT(logs, Not(HasSubstr(password)));
    // The windows hear the same: the started task's command line and its output lines are masked as in the logs.
    EXPECT_THAT(emitted_texts, HasSubstr(R"(["--password", "[REDACTED]", "--token", "[REDACTED]"])"));
    EXPECT_THAT(emitted_texts, HasSubstr("ordinary line before"));
    EXPECT_THAT(emitted, Not(HasSubstr(password)));
    for (const auto& secret : sample) {
        SCOPED_TRACE(secret.text);
        EXPECT_THAT(logs, Not(HasSubstr(secret.part)));
        EXPECT_THAT(answers, Not(HasSubstr(secret.part)));
        EXPECT_THAT(emitted, Not(HasSubstr(secret.part)));
    }
}

}  // namespace
}  // namespace orbiquill::test

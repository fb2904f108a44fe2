#include "support/app_fixture.h"

namespace orbiquill::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

TEST(AppError, ReachesTheInterfaceAsThreeKeysAfterOneLogRecord) {
    struct Case {
        AppError error;
        std::string code;
        std::string message;
        std::string record = "[app][ERROR]";
    };
    for (const auto& [error, code, message, record] : std::vector<Case>{
             {AppError::io("{}"), "IO_EXCEPTION", "网络连接或文件读写未能完成。详情: {}"},
             {AppError::config("x"), "CONFIG_PARSE_FAILED", "环境配置未能正确就绪。详情: x"},
             {AppError::conda("x"), "CONDA_ENV_ERROR", "Conda 环境状态异常。详情: x"},
             {AppError::gcloud("x"), "GCLOUD_AUTH_ERROR", "gcloud 运行遭遇阻碍。详情: x"},
             {AppError::cli_execution(-1, "x"), "CLI_EXECUTION_FAILED", "内部指令未预期终止。状态码: -1 / 信息: x"},
             {AppError::task_cancelled("x"), "TASK_CANCELLED", "任务已被取消: x", "[app][WARN]"},
             {AppError::task_not_found("abc"), "TASK_NOT_FOUND", "未找到活跃任务: abc"},
             {AppError::task_already_running("x"), "TASK_ALREADY_RUNNING", "任务已在运行中，请勿重复提交: x"},
             {AppError::task_timeout("x"), "TASK_TIMEOUT", "任务执行超时: x"},
             {AppError::frontend("x"), "FRONTEND_RUNTIME_ERROR", "前端运行时异常: x", "[frontend][ERROR]"},
             {AppError::from_sqlite_error("x"), "DATABASE_ERROR", "本地数据库异常。详情: x"},
             {AppError::other(""), "INTERNAL_ERROR", ""},
             {AppError::from_io_error(std::make_error_code(std::errc::not_a_directory)), "IO_EXCEPTION",
              "网络连接或文件读写未能完成。详情: Not a directory"},
         }) {
        const LogCapture log;
        EXPECT_THAT(error.serialize(),
                    IsJson(R"({"success":false,"code":")" + code + R"(","message":")" + message + "\"}"));
        EXPECT_THAT(log.lines(), ElementsAre(record + " [" + code + "] " + message));
    }
}

TEST(AppError, DebugTextNamesTheVariant) {
    EXPECT_EQ(AppError::gcloud("a \"b\"\n").fmt_debug(), R"(GCloud("a \"b\"\n"))");
    EXPECT_EQ(AppError::cli_execution(2, "x").fmt_debug(), R"(CliExecution { code: 2, message: "x" })");
}

using FrontendError = AppTest;

TEST_F(FrontendError, IsLoggedWithPlaceholdersForWhatIsMissing) {
    const auto report = [this](Json payload) { return invoke("report_frontend_error", {{"payload", payload}}); };

    EXPECT_THAT(report({{"message", "boom"}, {"stack", nullptr}, {"extra", 1}}), SucceedsWith(IsJson("null")));
    EXPECT_THAT(report({"vue", "bang", "at f", "app://x", 3, 14}), Succeeds());
    EXPECT_THAT(report({{"source", "vue"}}), FailsWith(IsJson(HasSubstr("missing field `message`"))));
    EXPECT_THAT(report({"vue", "bang", nullptr}),
                FailsWith(IsJson(HasSubstr("struct FrontendErrorPayload with 6 elements"))));

    EXPECT_THAT(log.lines(), ElementsAre("[frontend][ERROR] 【UI异常】source=unknown | boom | page=unknown | loc=0:0\n"
                                         "[stack]\n无可用堆栈 (no stack trace)",
                                         "[frontend][ERROR] 【UI异常】source=vue | bang | page=app://x | loc=3:14\n"
                                         "[stack]\nat f"));
}

}  // namespace
}  // namespace orbiquill::test

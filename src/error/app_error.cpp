/*
 * Turns an AppError into its code, its display and debug texts, and the JSON object for the
 * interface. All wording hangs on one table indexed by the error's kind, so the code and both
 * texts come from the same row. serialize() is the only caller of log(): it logs first and then
 * builds the object, so serializing one error twice logs it twice.
 */
#include "error/app_error.h"

#include <array>
#include <nlohmann/json.hpp>

#include "logs/log.h"
#include "logs/redact.h"
#include "util/text.h"

namespace orbiquill {
namespace {

struct Variant {
    std::string_view name;
    std::string_view code;
    std::string_view message;  // {0} is the detail, {1} the exit code
};

// In the order of AppError::Kind.
constexpr std::array<Variant, 12> kVariants{{
    {"Io", "IO_EXCEPTION", "网络连接或文件读写未能完成。详情: {0}"},
    {"Config", "CONFIG_PARSE_FAILED", "环境配置未能正确就绪。详情: {0}"},
    {"Conda", "CONDA_ENV_ERROR", "Conda 环境状态异常。详情: {0}"},
    {"GCloud", "GCLOUD_AUTH_ERROR", "gcloud 运行遭遇阻碍。详情: {0}"},
    {"CliExecution", "CLI_EXECUTION_FAILED", "内部指令未预期终止。状态码: {1} / 信息: {0}"},
    {"TaskCancelled", "TASK_CANCELLED", "任务已被取消: {0}"},
    {"TaskNotFound", "TASK_NOT_FOUND", "未找到活跃任务: {0}"},
    {"TaskAlreadyRunning", "TASK_ALREADY_RUNNING", "任务已在运行中，请勿重复提交: {0}"},
    {"TaskTimeout", "TASK_TIMEOUT", "任务执行超时: {0}"},
    {"Frontend", "FRONTEND_RUNTIME_ERROR", "前端运行时异常: {0}"},
    {"Database", "DATABASE_ERROR", "本地数据库异常。详情: {0}"},
    {"Other", "INTERNAL_ERROR", "{0}"},
}};

// The kind's number is the row: Io is 0 and Other 11. The index is unchecked, so a new kind needs
// its row at the same position.
const Variant& variant_of(AppError::Kind kind) {
    return kVariants[static_cast<std::size_t>(kind)];
}

}  // namespace

std::string_view AppError::code() const {
    return variant_of(kind_).code;
}

std::string AppError::fmt_display() const {
    // The template is chosen at run time, hence fmt::runtime. Both arguments are passed for every
    // kind, and a template without {1} ignores the exit code.
    return fmt::format(fmt::runtime(variant_of(kind_).message), detail_, exit_code_);
}

std::string AppError::fmt_debug() const {
    const auto name = variant_of(kind_).name;
    if (kind_ == Kind::CliExecution) {
        return fmt::format("{} {{ code: {}, message: {} }}", name, exit_code_, text::debug_quote(detail_));
    }
    return fmt::format("{}({})", name, text::debug_quote(detail_));
}

Json AppError::serialize() const {
    log();
    return {{"success", false}, {"code", code()}, {"message", logs::redact_secrets(fmt_display())}};
}

void AppError::log() const {
    const auto level = kind_ == Kind::TaskCancelled ? logs::Level::Warn : logs::Level::Error;
    logs::write(level, kind_ == Kind::Frontend ? "frontend" : "app", fmt::format("[{}] {}", code(), fmt_display()));
}

}  // namespace orbiquill

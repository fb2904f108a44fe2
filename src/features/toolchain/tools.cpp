/*
 * Prepares the private gcloud command, runs its self-check and turns the outcome of child
 * processes into text or errors. The self-check confirms the interpreter, builds the command, runs
 * it under a time limit and picks the most telling message on failure. Apart from creating the
 * configuration folder, nothing here changes the toolchain.
 */
#include "features/toolchain/tools.h"

#include <fmt/format.h>

#include "sandbox/locations.h"
#include "util/text.h"

namespace orbiquill::welcome {
namespace {

// Tests only that the file exists; whether the interpreter works shows when gcloud is run with it.
Result<fs::path> existing_sandbox_python(const fs::path& root) {
    auto python = sandbox::resolve_sandbox_python(root);
    if (!is_file(python)) return fail(AppError::conda("未找到 Python 沙箱: " + display(python)));
    return python;
}

}  // namespace

std::string decode_trimmed_output(std::string_view bytes) {
    return std::string(text::trim(text::to_utf8_lossy(bytes)));
}

std::string debug_exit_code(const platform::ExitStatus& status) {
    return status.code ? fmt::format("Some({})", *status.code) : "None";
}

// The caller builds `start_failure` before the cause is known, and it is dropped when the cause is
// a timeout or a cancellation.
AppError run_failure(std::error_code cause, std::string label, AppError start_failure) {
    if (cause == std::errc::timed_out) return AppError::task_timeout(std::move(label));
    if (cause == std::errc::operation_canceled) return AppError::task_cancelled(std::move(label));
    return start_failure;
}

// With both programs missing, the error names gcloud, because it is looked up first. The
// configuration folder is created only once both exist, so a failed lookup leaves nothing behind.
Result<platform::ProcessCommand> new_gcloud_command(const fs::path& root) {
    const auto gcloud = sandbox::resolve_gcloud_cmd(root);
    if (!is_file(gcloud)) return fail(AppError::gcloud("未找到 gcloud: " + display(gcloud)));
    OQ_TRY_ASSIGN(const auto python, existing_sandbox_python(root));
    const auto config = sandbox::resolve_gcloud_config_dir(root);
    OQ_TRY(ensure_directory(config).map_error(AppError::from_io_error));
    return platform::ProcessCommand{
        .program = gcloud, .env = {{"CLOUDSDK_CONFIG", config.string()}, {"CLOUDSDK_PYTHON", python.string()}}};
}

Result<> verify_gcloud_cli(const fs::path& root, std::stop_token stop) {
    // Here a missing interpreter is reported ahead of a missing CLI.
    OQ_TRY(existing_sandbox_python(root));
    OQ_TRY_ASSIGN(auto command, new_gcloud_command(root));
    command.args = {"--version"};
    const std::string label = "gcloud --version";

    const auto ran = platform::run_process(command, std::move(stop), kSelfCheckLimit);
    if (!ran) {
        return fail(run_failure(ran.error(), label, AppError::gcloud("启动 gcloud 失败: " + ran.error().message())));
    }
    if (ran->status.success()) return {};

    // Standard error is preferred, then standard output, then the exit code. A silent exit with
    // code 1 therefore ends in "Some(1)".
    auto reason = decode_trimmed_output(ran->err);
    if (reason.empty()) reason = decode_trimmed_output(ran->out);
    return fail(AppError::gcloud(reason.empty()
                                     ? fmt::format("{} 失败，退出码: {}", label, debug_exit_code(ran->status))
                                     : fmt::format("{} 失败: {}", label, reason)));
}

}  // namespace orbiquill::welcome

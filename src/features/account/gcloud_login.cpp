#include "features/account/gcloud_login.h"

#include <array>
#include <memory>
#include <mutex>

#include "features/toolchain/tools.h"
#include "google/google_auth.h"
#include "json/codec.h"
#include "logs/crash.h"
#include "logs/log.h"
#include "logs/secret_registry.h"
#include "runtime/deadline.h"
#include "sandbox/locations.h"
#include "util/text.h"

namespace orbiquill::welcome {
namespace {

constexpr std::string_view kTarget = "welcome_gcloud";
constexpr std::chrono::milliseconds kLinkWaitSlice{100};
constexpr std::size_t kReadBlock = 8192;

struct Flags {
    std::mutex mutex;
    bool login = false;
    bool logout = false;
};

Flags& flags() {
    static Flags instance;
    return instance;
}

// What the reader tells the starting call: the link, or why there is none. One message per attempt.
struct LinkChannel {
    std::mutex mutex;
    std::optional<tl::expected<std::string, std::string>> message;
    std::stop_source arrived;  // wakes the waiting call

    void send(tl::expected<std::string, std::string> value) {
        {
            const std::lock_guard lock(mutex);
            if (message) return;
            message = std::move(value);
        }
        arrived.request_stop();
    }

    std::optional<tl::expected<std::string, std::string>> received() {
        const std::lock_guard lock(mutex);
        return message;
    }
};

using Child = std::shared_ptr<platform::ChildProcess>;

// Reads standard error line by line to its end, so that gcloud never blocks on it; only the search stops early.
void read_gcloud_login_output(const std::shared_ptr<LinkChannel>& channel, const Child& child, std::stop_token stop) {
    std::array<char, kReadBlock> block;
    std::string pending;
    bool found = false;
    const auto take_line = [&](std::string_view raw) {
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        const auto line = text::to_utf8_lossy(raw);
        logs::debug(kTarget, "gcloud: {}", line);
        if (found) return;
        if (auto link = extract_google_auth_url(line)) {
            found = true;
            channel->send(std::move(*link));
        }
    };
    while (true) {
        const auto size = child->read(platform::Stream::Stderr, block, stop);
        if (!size || *size == 0) break;
        pending.append(block.data(), *size);
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            take_line(std::string_view(pending).substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    if (!pending.empty()) take_line(pending);
    if (!found) channel->send(tl::unexpected(std::string("未从 gcloud 输出中解析到 Google 授权链接")));
}

tl::expected<std::string, std::string> wait_for_gcloud_auth_url(App& app, const Child& child) {
    auto channel = std::make_shared<LinkChannel>();
    app.runtime().spawn(
        [channel, child, stop = app.runtime().stop_token()] { read_gcloud_login_output(channel, child, stop); });
    const Deadline deadline(kAuthUrlWait);
    while (true) {
        if (auto message = channel->received()) return std::move(*message);
        if (deadline.passed() || app.runtime().stop_token().stop_requested()) {
            return tl::unexpected(std::string("等待 gcloud 授权链接超时"));
        }
        current_clock().sleep_for(kLinkWaitSlice, channel->arrived.get_token());
    }
}

void emit_finished(App& app, bool success, const std::string& message) {
    const auto emitted = app.emit("welcome-gcloud-auth-finished", {{"success", success}, {"message", message}});
    if (!emitted) logs::warn(kTarget, "推送登录完成事件失败: {}", emitted.error());
}

// A child that a signal ended has no code.
std::string exit_code_text(const platform::ExitStatus& status) {
    return status.code ? std::to_string(*status.code) : "None";
}

void await_gcloud_login_exit(App& app, const Child& child, std::stop_token stop) {
    const auto status = child->wait(stop);
    if (!status) child->kill();

    std::optional<std::string> success;
    for (int check = 1; check <= kAdcRechecks; ++check) {
        const auto checked = check_gcloud_adc_login(stop);
        if (!checked) {
            logs::warn(kTarget, "复检 ADC 失败: {}", checked.error().fmt_display());
            break;
        }
        if (checked->logged_in) {
            success = "Google Application Default Credentials 登录成功";
            break;
        }
        if (check < kAdcRechecks && !current_clock().sleep_for(kAdcRecheckPause, stop)) break;
    }

    const std::string message = success              ? *success
                                : !status            ? "等待 gcloud 登录结束失败: " + status.error().message()
                                : !status->success() ? "Google ADC 登录失败，退出码: " + exit_code_text(*status)
                                                     : "登录流程结束，但未检测到有效 ADC";
    clear_login_in_progress();
    if (success) {
        google::clear_access_token_cache();
        logs::info(kTarget, "{}", message);
    } else {
        logs::error(kTarget, "{}", message);
    }
    emit_finished(app, success.has_value(), message);
}

Result<WelcomeGcloudLoginStart> start_admitted_login(App& app) {
    OQ_TRY_ASSIGN(auto command, new_gcloud_command(sandbox::resolve_data_root()));
    command.args = {"auth", "application-default", "login"};
    auto spawned = platform::ChildProcess::spawn(command);
    if (!spawned) return fail(AppError::gcloud("启动 gcloud ADC 登录失败: " + spawned.error().message()));
    Child child(std::move(*spawned));

    // Standard output is not looked at, only drained.
    app.runtime().spawn([child, stop = app.runtime().stop_token()] {
        std::array<char, kReadBlock> block;
        while (child->read(platform::Stream::Stdout, block, stop).value_or(0) > 0) {
        }
    });
    auto link = wait_for_gcloud_auth_url(app, child);
    if (!link) {
        child->kill();
        return fail(AppError::gcloud(std::move(link.error())));
    }
    logs::info(kTarget, "已解析 Google 授权链接，等待浏览器完成授权…");
    app.runtime().spawn(
        [&app, child, stop = app.runtime().stop_token()] { await_gcloud_login_exit(app, child, stop); });
    return WelcomeGcloudLoginStart{std::move(*link)};
}

bool is_link_trim(char32_t c) {
    return c == '"' || c == '\'' || c == '(' || c == ')' || c == ',';
}

}  // namespace

void describe(json::RecordSchema<WelcomeGcloudLoginStart>& schema) {
    schema.named("WelcomeGcloudLoginStart", "orbiquill_lib::services::welcome::gcloud_login",
                 "启动浏览器登录后返回给前端的授权链接。");
    schema.field("authUrl", &WelcomeGcloudLoginStart::auth_url);
}

void describe(json::RecordSchema<WelcomeGcloudLoginStatus>& schema) {
    schema.named("WelcomeGcloudLoginStatus", "orbiquill_lib::services::welcome::gcloud_login", "ADC 登录状态。");
    schema.field("loggedIn", &WelcomeGcloudLoginStatus::logged_in);
    schema.field("message", &WelcomeGcloudLoginStatus::message);
}

bool is_login_in_progress() {
    auto& state = flags();
    const std::lock_guard lock(state.mutex);
    return state.login;
}

bool is_logout_in_progress() {
    auto& state = flags();
    const std::lock_guard lock(state.mutex);
    return state.logout;
}

void clear_login_in_progress() {
    auto& state = flags();
    const std::lock_guard lock(state.mutex);
    state.login = false;
}

Result<> admit_login() {
    auto& state = flags();
    const std::lock_guard lock(state.mutex);
    if (state.logout) return fail(AppError::gcloud("Google 退出进行中，请稍后再登录"));
    if (state.login) return fail(AppError::gcloud("已有 Google 登录流程正在进行"));
    state.login = true;
    return {};
}

Result<> admit_logout() {
    auto& state = flags();
    const std::lock_guard lock(state.mutex);
    if (state.login) return fail(AppError::gcloud("Google 登录进行中，请稍后再退出"));
    if (state.logout) return fail(AppError::gcloud("已有 Google 退出流程正在进行"));
    state.logout = true;
    return {};
}

void clear_logout_in_progress() {
    auto& state = flags();
    const std::lock_guard lock(state.mutex);
    state.logout = false;
}

Result<WelcomeGcloudLoginStart> start_gcloud_adc_login(App& app) {
    if (is_logout_in_progress()) return fail(AppError::gcloud("Google 退出进行中，请稍后再登录"));
    OQ_TRY(verify_welcome_environment(app.runtime().stop_token()));
    OQ_TRY(admit_login());
    auto started = start_admitted_login(app);
    if (!started) clear_login_in_progress();
    return started;
}

Result<WelcomeGcloudLoginStatus> check_gcloud_adc_login(std::stop_token stop) {
    OQ_TRY_ASSIGN(auto command, new_gcloud_command(sandbox::resolve_data_root()));
    command.args = {"auth", "application-default", "print-access-token", "--quiet"};
    const auto ran = platform::run_process(command, std::move(stop), kGcloudRunLimit);
    if (!ran) {
        if (ran.error() == std::errc::timed_out)
            logs::warn(kTarget, "gcloud 检查 ADC 超过 {} 分钟，已终止", kGcloudRunLimit.count());
        return fail(AppError::gcloud("检查 ADC 登录状态失败: " + ran.error().message()));
    }
    // The token on standard output is neither kept nor shown; it is only masked, should it ever be logged.
    const auto token = decode_process_output(ran->out);
    if (!token.empty()) logs::register_secret(token);
    if (ran->status.success() && !token.empty()) {
        return WelcomeGcloudLoginStatus{true, "Google Application Default Credentials 已就绪"};
    }
    const auto reason = google::masked(decode_process_output(ran->err));
    return WelcomeGcloudLoginStatus{
        false, reason.empty() ? "尚未完成 Google ADC 登录" : "尚未完成 Google ADC 登录: " + reason};
}

Result<> verify_welcome_environment(std::stop_token stop) {
    logs::info(kTarget, "登录前环境自检…");
    OQ_TRY(verify_gcloud_cli(sandbox::resolve_data_root(), std::move(stop)));
    logs::info(kTarget, "环境自检通过");
    return {};
}

std::optional<std::string> extract_google_auth_url(std::string_view text) {
    std::string piece;
    const auto judge = [&piece]() -> std::optional<std::string> {
        std::string_view word = piece;
        while (!word.empty() && is_link_trim(static_cast<unsigned char>(word.front()))) word.remove_prefix(1);
        while (!word.empty() && is_link_trim(static_cast<unsigned char>(word.back()))) word.remove_suffix(1);
        if (word.starts_with("https://") &&
            (text::contains(word, "google.com") || text::contains(word, "googleapis.com"))) {
            return std::string(word);
        }
        return std::nullopt;
    };
    while (!text.empty()) {
        const auto c = text::decode_first(text);
        if (text::is_white_space(c.value)) {
            if (auto link = judge()) return link;
            piece.clear();
        } else {
            piece.append(text.substr(0, c.size));
        }
        text.remove_prefix(c.size);
    }
    return judge();
}

std::string decode_process_output(std::string_view bytes) {
    return decode_trimmed_output(bytes);
}

Result<WelcomeGcloudLoginStart> start_welcome_gcloud_login(App& app) try {
    return start_gcloud_adc_login(app);
} catch (...) {
    return fail(AppError::other("Google 登录任务异常终止: " + logs::current_exception_reason()));
}

Result<WelcomeGcloudLoginStatus> check_welcome_gcloud_login(App& app) try {
    return check_gcloud_adc_login(app.runtime().stop_token());
} catch (...) {
    return fail(AppError::other("检查 Google 登录状态异常终止: " + logs::current_exception_reason()));
}

Result<> verify_welcome_environment_cmd(App& app) try {
    return verify_welcome_environment(app.runtime().stop_token());
} catch (...) {
    return fail(AppError::other("环境自检任务异常终止: " + logs::current_exception_reason()));
}

}  // namespace orbiquill::welcome

/*
 * Deletes one Cloud project through the Resource Manager v3 API and follows it until Google shows
 * it as DELETE_REQUESTED or no longer shows it. delete_gee_project drives the steps in a fixed
 * order: credentials and token, a first read, the ownership and state checks, the DELETE, the
 * polling and a last read. The requests pass through send_project_request, which hands back the
 * HTTP status unjudged so that each step decides for itself what counts as success. Results travel
 * between steps as return values; the task context serves progress, log lines and the stop signal.
 */
#include "features/projects/delete_project.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "executor/events.h"
#include "features/projects/project_ids.h"
#include "google/google_api.h"
#include "google/google_auth.h"
#include "json/codec.h"
#include "logs/log.h"
#include "net/url_builder.h"
#include "overrides.h"
#include "runtime/clock.h"
#include "sandbox/locations.h"
#include "util/text.h"

namespace orbiquill::gee {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::gee::delete_project";
constexpr const char* kDeleteRequested = "DELETE_REQUESTED";
constexpr const char* kNotFound = "NOT_FOUND";

AppError delete_error(std::string message) {
    return AppError::gcloud(std::move(message));
}

// Only `state` is upper-cased, so `wanted` must already be in upper case: "delete_requested"
// matches kDeleteRequested, while a `wanted` with lower-case letters could never match.
bool is_state(std::string_view state, std::string_view wanted) {
    return text::to_ascii_upper(state) == wanted;
}

// The base address is resolved again on each call, so a refused override surfaces as an error of
// the step that asked. The id goes in as one path segment: "demo-1" ends up in
// /v3/projects/demo-1.
Result<std::string> project_url(const std::string& project_id) {
    OQ_TRY_ASSIGN(const auto base, overrides::kCloudResourceManager.resolve());
    return net::UrlBuilder(base).path("/v3/projects/").segment(project_id).str();
}

}  // namespace

void describe(json::RecordSchema<DeleteGeeProjectPayload>& schema) {
    schema.named("DeleteGeeProjectPayload", kModule, "前端删除入参。");
    schema.field("projectId", &DeleteGeeProjectPayload::project_id, "要删除的 GCP project id。");
    schema.also_read_from_array();
}

void describe(json::RecordSchema<DeleteGeeProjectResult>& schema) {
    using T = DeleteGeeProjectResult;
    // The quoted strings are the JSON keys; renaming a C++ member does not change them.
    schema.named("DeleteGeeProjectResult", kModule);
    schema.field("projectId", &T::project_id);
    schema.field("lifecycleState", &T::lifecycle_state);
    schema.field("clearedLocalCurrentProject", &T::cleared_local_current_project);
    schema.field("alreadyPendingDeletion", &T::already_pending_deletion);
}

void describe(json::RecordSchema<GeeProjectDeleteFinishedPayload>& schema) {
    using T = GeeProjectDeleteFinishedPayload;
    schema.named("GeeProjectDeleteFinishedPayload", kModule);
    schema.field("taskId", &T::task_id);
    schema.field("status", &T::status);
    schema.field("result", &T::result);
    schema.field("message", &T::message);
}

std::string project_lifecycle_state(const Json& project) {
    if (!project.is_object()) return {};
    auto found = project.find("state");
    // The fallback depends on `state` being absent, not on its type: a `state` that is a number
    // yields an empty string even when `lifecycleState` holds text. Callers treat the empty string
    // as an unknown state.
    if (found == project.end()) found = project.find("lifecycleState");
    if (found == project.end() || !found->is_string()) return {};
    return std::string(text::trim(found->get_ref<const std::string&>()));
}

// Fails only when the exchange itself fails. An HTTP error status comes back as a value, because a
// 403 means "not visible" to the read but a refusal to the delete.
Result<std::pair<int, Json>> send_project_request(const net::HttpClient& client, const std::string& method,
                                                  const std::string& url, const std::string& access_token) {
    OQ_TRY_ASSIGN(auto answer,
                  google::send_google_api_request(client, method, url, access_token, std::nullopt, std::nullopt));
    return std::pair(answer.status, std::move(answer.body));
}

Result<std::optional<Json>> get_gcp_project(const net::HttpClient& client, const std::string& access_token,
                                            const std::string& project_id) {
    OQ_TRY_ASSIGN(const auto url, project_url(project_id));
    OQ_TRY_ASSIGN(auto answer, send_project_request(client, "GET", url, access_token));
    auto& [status, body] = answer;
    // Google also answers 403 for a project that does not exist, so the two statuses cannot be
    // told apart and both become "nothing". Callers therefore read an empty optional as "gone or
    // not visible", never as proof of deletion.
    if (status == 403 || status == 404) return std::optional<Json>();
    if (status < 200 || status > 299) {
        return fail(delete_error(
            fmt::format("读取项目失败 (HTTP {}): {}", net::status_text(status), google::google_error_message(body))));
    }
    // `answer` is not const so that the JSON can be moved out here instead of copied.
    return std::optional(std::move(body));
}

Result<> request_project_delete(const net::HttpClient& client, const std::string& access_token,
                                const std::string& project_id) {
    OQ_TRY_ASSIGN(const auto url, project_url(project_id));
    OQ_TRY_ASSIGN(const auto answer, send_project_request(client, "DELETE", url, access_token));
    const auto& [status, body] = answer;
    // Only 404 is forgiven, since the goal is already met. A 403 falls through to the range check
    // and fails, unlike in get_gcp_project.
    if (status == 404) return {};
    if (status < 200 || status > 299) {
        return fail(delete_error(
            fmt::format("删除项目失败 (HTTP {}): {}", net::status_text(status), google::google_error_message(body))));
    }
    // Serves the log alone. The caller polls whatever this body says, so a reply without a state
    // is no error.
    if (is_state(project_lifecycle_state(body), kDeleteRequested)) {
        logs::info(kDeleteLogTarget, "DELETE 响应已表明 DELETE_REQUESTED project_id={}", project_id);
    }
    return {};
}

Result<std::string> wait_delete_requested(const net::HttpClient& client, const std::string& access_token,
                                          const std::string& project_id, ProjectTaskContext& context) {
    auto& clock = current_clock();
    // Taken before the first read, so the time spent in requests counts towards the limit as well
    // as the pauses.
    const auto started = clock.steady_now();
    for (;;) {
        // The bounds fit between the 0.3 and the 0.92 that delete_gee_project reports before and
        // after the wait; change them together.
        report_delete_project_progress(context, waiting_fraction(context, 0.3, 0.879),
                                       "正在等待 Google Cloud 确认删除…");
        // A failed read ends the wait at once, without a retry, although the DELETE has already
        // been accepted.
        OQ_TRY_ASSIGN(const auto project, get_gcp_project(client, access_token, project_id));
        if (!project) return std::string(kNotFound);
        const auto state = project_lifecycle_state(*project);
        if (is_state(state, kDeleteRequested)) return std::string(kDeleteRequested);
        logs::debug(kDeleteLogTarget, "轮询删除状态 project_id={} state={}", project_id, state);
        // Tested after the read, so at least one read takes place and a state found late still
        // wins. With 89.8 s gone the loop pauses 0.5 s, reads once more at about 90.3 s and only
        // then gives up.
        if (clock.steady_now() - started > kDeleteWaitLimit) {
            return fail(delete_error(
                fmt::format("等待项目进入删除状态超时（{}s）；请稍后在 Google Cloud 控制台确认 projects/{}",
                            kDeleteWaitLimit.count(), project_id)));
        }
        // A false return means the pause was cut short by the stop token. The request is already
        // with Google, so the message sends the user to the console instead of calling the
        // deletion undone.
        if (!clock.sleep_for(kDeletePollPause, context.app().runtime().stop_token())) {
            return fail(
                delete_error(fmt::format("应用正在退出，已停止等待删除确认；请稍后在 Google Cloud 控制台确认 "
                                         "projects/{}",
                                         project_id)));
        }
    }
}

// Decides by a fresh read alone; the state found by the polling is not consulted. It accepts the
// same two outcomes as wait_delete_requested, so the two must change together.
Result<> verify_project_deleted(const net::HttpClient& client, const std::string& access_token,
                                const std::string& project_id, const std::string& /*state*/) {
    OQ_TRY_ASSIGN(const auto project, get_gcp_project(client, access_token, project_id));
    if (!project) return {};
    const auto state = project_lifecycle_state(*project);
    if (is_state(state, kDeleteRequested)) return {};
    return fail(
        delete_error(fmt::format("自检失败：项目 `{}` 仍为 `{}`，期望 DELETE_REQUESTED 或不可见", project_id, state)));
}

// Looks at keys only: one such as "orbiquill-purpose" is enough, whatever its value, while
// "orbiquill" without the hyphen does not count. A project without a labels object is refused, so
// missing data never permits a deletion.
Result<> has_purpose_label(const Json& project, const std::string& project_id) {
    if (project.is_object()) {
        const auto labels = project.find("labels");
        if (labels != project.end() && labels->is_object()) {
            for (const auto& [key, value] : labels->items()) {
                if (key.starts_with("orbiquill-")) return {};
            }
        }
    }
    return fail(delete_error(
        fmt::format("项目 `{}` 不是由 Orbiquill 创建的（缺少 orbiquill-* labels），拒绝删除", project_id)));
}

// The checks that can refuse all come before the DELETE, the one step that changes anything at
// Google. From the validation on, the validated `id` is used instead of the argument. Finding the
// project gone or already pending is a success with `already_pending_deletion` set, not an error.
Result<DeleteGeeProjectResult> delete_gee_project(ProjectTaskContext& context, const std::string& project_id) {
    report_delete_project_progress(context, 0.05, "validatingProjectId");
    OQ_TRY_ASSIGN(const auto id, validate_project_id(project_id));
    DeleteGeeProjectResult result{.project_id = id};

    report_delete_project_progress(context, 0.08, "readingAdc");
    OQ_TRY_ASSIGN(const auto credentials, google::load_adc_credentials(sandbox::resolve_data_root()));

    report_delete_project_progress(context, 0.1, "exchangingToken");
    OQ_TRY_ASSIGN(const auto client, google::build_google_http_client(google::kGoogleRequestTimeout));
    OQ_TRY(project_url(id));  // a refused address override fails before any token is fetched
    OQ_TRY_ASSIGN(const auto access_token, google::get_access_token(credentials));
    emit_delete_project_log_line(context, "ADC 身份对齐完成，已获取 access token");
    logs::info(kDeleteLogTarget, "开始删除项目 project_id={}", id);

    report_delete_project_progress(context, 0.15, "checkingProjectState");
    OQ_TRY_ASSIGN(const auto project, get_gcp_project(client, access_token, id));
    // Without a visible project there are no labels to check, and no DELETE is sent.
    if (!project) {
        emit_delete_project_log_line(context, fmt::format("项目 {} 已不存在或无权查看，视为删除完成", id));
        report_delete_project_progress(context, 1.0, "deleteDone");
        result.lifecycle_state = kNotFound;
        result.already_pending_deletion = true;
        return result;
    }
    // Must precede the state checks: a project of someone else that is already pending deletion is
    // then refused instead of being reported as deleted.
    OQ_TRY(has_purpose_label(*project, id));
    const auto state = project_lifecycle_state(*project);
    if (is_state(state, kDeleteRequested)) {
        emit_delete_project_log_line(context, fmt::format("项目 {} 已处于 DELETE_REQUESTED，跳过重复删除", id));
        report_delete_project_progress(context, 1.0, "deleteDone");
        result.lifecycle_state = kDeleteRequested;
        result.already_pending_deletion = true;
        return result;
    }
    // An empty state is let through, so a reply without a readable state does not block the
    // deletion. "active" passes as well, whereas "DELETE_IN_PROGRESS" fails.
    if (!state.empty() && !is_state(state, "ACTIVE")) {
        return fail(delete_error(fmt::format("项目 `{}` 当前状态为 `{}`，无法删除（仅支持 ACTIVE）", id, state)));
    }

    report_delete_project_progress(context, 0.25, "submittingDelete");
    OQ_TRY(request_project_delete(client, access_token, id));
    emit_delete_project_log_line(context, fmt::format("已提交删除请求 project_id={}", id));

    report_delete_project_progress(context, 0.3, "waitingDeleteState");
    // `already_pending_deletion` stays false on this path, which tells a deletion requested by
    // this run from one found under way.
    OQ_TRY_ASSIGN(result.lifecycle_state, wait_delete_requested(client, access_token, id, context));

    report_delete_project_progress(context, 0.92, "verifyDeleteResult");
    OQ_TRY(verify_project_deleted(client, access_token, id, result.lifecycle_state));
    logs::info(kDeleteLogTarget, "项目删除成功 project_id={} state={}", id, result.lifecycle_state);
    report_delete_project_progress(context, 1.0, "deleteDone");
    return result;
}

void report_delete_project_progress(ProjectTaskContext& context, double fraction, const std::string& message) {
    // The line writer is handed over as a callback, which lets the shared progress helper write in
    // the deletion's own format.
    report_project_progress(context, fraction, message, emit_delete_project_log_line);
}

void emit_delete_project_log_line(ProjectTaskContext& context, const std::string& text) {
    logs::info(kDeleteLogTarget, "[{}][delete] {}", context.task_id(), text);
    executor::emit_cli_stream_log(context.app(), context.task_id(), platform::Stream::Stdout, text);
}

void emit_gee_project_delete_finished(App& app, const std::string& task_id, const std::string& status,
                                      const std::optional<DeleteGeeProjectResult>& result,
                                      const std::optional<std::string>& message) {
    const GeeProjectDeleteFinishedPayload payload{
        .task_id = task_id, .status = status, .result = result, .message = message};
    // A failed emit is dropped on purpose: the deletion is over by now and its outcome cannot
    // change.
    std::ignore = app.emit(kDeleteFinishedEvent, json::encode(payload));
}

}  // namespace orbiquill::gee

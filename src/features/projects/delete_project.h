// The deletion of a Cloud project that this application created: the ownership rule, the Resource Manager requests,
// the wait until Google marks the project pending deletion, the task's progress and its finish event. Log target
// "delete_project".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "app.h"
#include "error/app_error.h"
#include "features/projects/project_progress.h"
#include "json/fwd.h"
#include "json/json.h"
#include "net/http_client.h"

namespace orbiquill::gee {

inline constexpr const char* kDeleteLogTarget = "delete_project";
inline constexpr const char* kDeleteFinishedEvent = "gee-project-delete-finished";
inline constexpr std::chrono::milliseconds kDeletePollPause{500};
inline constexpr std::chrono::seconds kDeleteWaitLimit{90};

struct DeleteGeeProjectPayload {
    std::string project_id;
};
void describe(json::RecordSchema<DeleteGeeProjectPayload>& schema);

struct DeleteGeeProjectResult {
    std::string project_id;
    std::string lifecycle_state;  // "DELETE_REQUESTED" or "NOT_FOUND"
    bool cleared_local_current_project = false;
    bool already_pending_deletion = false;

    bool operator==(const DeleteGeeProjectResult&) const = default;
};
void describe(json::RecordSchema<DeleteGeeProjectResult>& schema);

struct GeeProjectDeleteFinishedPayload {
    std::string task_id;
    std::string status;  // "finished" or "failed"
    std::optional<DeleteGeeProjectResult> result;
    std::optional<std::string> message;
};
void describe(json::RecordSchema<GeeProjectDeleteFinishedPayload>& schema);

// Blocking. `cleared_local_current_project` is always false here.
[[nodiscard]] Result<DeleteGeeProjectResult> delete_gee_project(ProjectTaskContext& context,
                                                                const std::string& project_id);

// The project as Google shows it, or nothing when it cannot be seen (403 or 404).
[[nodiscard]] Result<std::optional<Json>> get_gcp_project(const net::HttpClient& client,
                                                          const std::string& access_token,
                                                          const std::string& project_id);
// A 404 counts as done.
[[nodiscard]] Result<> request_project_delete(const net::HttpClient& client, const std::string& access_token,
                                              const std::string& project_id);
// Reads every 500 ms for 90 s at most; "DELETE_REQUESTED" or "NOT_FOUND".
[[nodiscard]] Result<std::string> wait_delete_requested(const net::HttpClient& client, const std::string& access_token,
                                                        const std::string& project_id, ProjectTaskContext& context);
[[nodiscard]] Result<> verify_project_deleted(const net::HttpClient& client, const std::string& access_token,
                                              const std::string& project_id, const std::string& state);
// The project carries a label key that begins with "orbiquill-".
[[nodiscard]] Result<> has_purpose_label(const Json& project, const std::string& project_id);
[[nodiscard]] Result<std::pair<int, Json>> send_project_request(const net::HttpClient& client,
                                                                const std::string& method, const std::string& url,
                                                                const std::string& access_token);

// The `state` of a project, else its `lifecycleState`, trimmed; empty when neither is a string.
std::string project_lifecycle_state(const Json& project);

void report_delete_project_progress(ProjectTaskContext& context, double fraction, const std::string& message);
// Logged as "[{task}][delete] {text}" and sent as a "cli-stream-log" line.
void emit_delete_project_log_line(ProjectTaskContext& context, const std::string& text);
void emit_gee_project_delete_finished(App& app, const std::string& task_id, const std::string& status,
                                      const std::optional<DeleteGeeProjectResult>& result,
                                      const std::optional<std::string>& message);

}  // namespace orbiquill::gee

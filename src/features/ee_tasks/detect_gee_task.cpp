/*
 * Lists a project's Earth Engine operations page by page and turns them into one result. For each
 * page, request_page sends and repeats, read_page turns the status into an error or decodes the
 * body, and add_tasks collects; filtering, sorting and counting wait until the last page is in.
 * Storing is a separate step whose outcome record_gee_task_persist writes into the result, so a
 * failed write does not lose the tasks. The cached listing fills the same result type from the
 * database.
 */
#include "features/ee_tasks/detect_gee_task.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "features/ee_tasks/gee_operations.h"
#include "features/projects/project_ids.h"
#include "google/google_api.h"
#include "google/google_auth.h"
#include "json/codec.h"
#include "json/reader.h"
#include "logs/log.h"
#include "net/url_builder.h"
#include "overrides.h"
#include "runtime/clock.h"
#include "sandbox/locations.h"
#include "util/text.h"

namespace orbiquill::gee {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::gee::detect_gee_task";

AppError task_error(std::string message) {
    return AppError::gcloud(std::move(message));
}

// What remains of a response once the repeats are over. The body stays an object even when parsing
// fails, so error_message can look into it for any status.
struct PageAnswer {
    int status = 0;
    std::string text;
    Json body = Json::object();          // an empty object unless the text is a JSON document the strict reader takes
    std::optional<std::string> refusal;  // why the strict reader refused a text that is JSON all the same
};

PageAnswer page_answer(net::HttpResponse response) {
    PageAnswer answer{.status = response.status, .text = std::move(response.body)};
    if (auto parsed = json::parse(answer.text)) {
        answer.body = std::move(*parsed);
    } else if (Json::accept(answer.text)) {
        // A text that is no JSON at all, such as an HTML error page, sets no refusal and leaves
        // the body an empty object.
        answer.refusal = parsed.error();
    }
    return answer;
}

// Too many requests and server errors may pass with time. Other statuses, such as 401 or 403, go
// to read_page at once.
bool repeatable(int status) {
    return status == 429 || (status >= 500 && status <= 599);
}

// False when the application is leaving.
[[nodiscard]] Result<> wait_before_repeat(std::chrono::milliseconds wait, std::stop_token stop) {
    // The error travels up through OQ_TRY in both callers, so no request follows a stopped wait.
    if (current_clock().sleep_for(wait, std::move(stop))) return {};
    return fail(AppError::other("EE 任务探测已中止：应用正在退出"));
}

// Lost answers and repeatable statuses share one count of attempts. This fails only when the last
// attempt brings no complete answer or a wait is stopped; any other outcome, an HTTP error
// included, is returned as a PageAnswer for read_page to judge.
Result<PageAnswer> request_page(const net::HttpClient& client, const std::string& url, const std::string& access_token,
                                const std::string& project_id, std::stop_token stop) {
    const net::HttpRequest request{.method = "GET",
                                   .url = url,
                                   .headers = {{"Authorization", "Bearer " + access_token},
                                               {"x-goog-user-project", project_id},
                                               {"Content-Type", "application/json"}}};
    for (int attempt = 1;; ++attempt) {
        // The waits are 400, 800 and 1600 ms, 2.8 seconds in all over four attempts. The value
        // worked out for the fourth is not used, since that attempt always returns.
        const auto wait = kFirstTaskRetryWait * (1 << (attempt - 1));
        auto sent = client.send(request);
        // A body cut short cannot be told from a short page; it is repeated like a lost answer.
        if (sent && !sent->complete) sent = tl::unexpected(std::string("连接在响应途中断开"));
        if (!sent) {
            const auto failure = fmt::format("请求 {} 网络失败: {}", url, google::masked(sent.error()));
            if (attempt == kTaskPageAttempts) {
                return fail(
                    task_error(fmt::format("请求 EE operations 失败（已重试 {} 次）: {}", kTaskPageAttempts, failure)));
            }
            logs::warn(kTaskLogTarget, "EE operations 网络错误第 {} 次: {}，{}ms 后重试", attempt, failure,
                       wait.count());
        } else if (repeatable(sent->status) && attempt < kTaskPageAttempts) {
            logs::warn(kTaskLogTarget, "EE operations 第 {} 次 HTTP {}，{}ms 后重试", attempt, sent->status,
                       wait.count());
        } else {
            // On the last attempt a 429 or 5xx answer ends up here as well, so read_page words the
            // error from its status and body.
            return page_answer(std::move(*sent));
        }
        OQ_TRY(wait_before_repeat(wait, stop));
    }
}

// The `message` of the body's `error` object when it is a string, masked.
std::optional<std::string> error_message(const Json& body) {
    if (const auto* message = google::text_at(body, "error", "message")) return google::masked(*message);
    return std::nullopt;
}

// The status is judged before the body, so a failed request is reported by its HTTP status even
// when its text could not be parsed.
Result<GeeOperationsResponse> read_page(const PageAnswer& answer) {
    if (answer.status == 429) return fail(task_error("Earth Engine 接口触发频控（HTTP 429）：请降低刷新频率后重试"));
    if (answer.status == 403) {
        return fail(task_error(
            fmt::format("无权列出 EE 任务（HTTP 403）: {}",
                        error_message(answer.body).value_or("请确认项目已注册 Earth Engine 且账号具备权限"))));
    }
    if (answer.status == 401) {
        // The refused token must not be handed out again from the cache. The current listing still
        // fails; only a later call can get a new token.
        google::clear_access_token_cache();
        return fail(task_error("Earth Engine 鉴权失败（HTTP 401）：登录可能已过期，请重新登录 gcloud"));
    }
    if (answer.status < 200 || answer.status > 299) {
        return fail(task_error(fmt::format("列出 EE 任务失败 (HTTP {}): {}", answer.status,
                                           error_message(answer.body).value_or("unknown error"))));
    }
    // Reached only with a 2xx status: here a text that the strict reader refused is an error
    // instead of an empty page.
    if (answer.refusal) return fail(task_error("解析 EE operations 响应失败: " + google::masked(*answer.refusal)));
    auto page = json::decode<GeeOperationsResponse>(answer.body);
    if (!page) return fail(task_error("解析 EE operations 响应失败: " + google::masked(page.error())));
    return std::move(*page);
}

void add_tasks(const GeeOperationsResponse& page, std::vector<GeeTaskSummary>& tasks) {
    // A page without the operations field adds nothing and is no error; it may still carry a token
    // for the next page.
    if (!page.operations) return;
    for (const auto& operation : *page.operations) {
        if (auto task = GeeTaskSummary::from_operation(operation)) {
            tasks.push_back(std::move(*task));
        } else {
            // from_operation gives nothing only when the name is missing or blank, hence the fixed
            // reason. One such operation does not spoil the page.
            logs::warn(kTaskLogTarget, "跳过无法解析的 operation: {}", "缺少 name");
        }
    }
}

// Used for the account and for the page token. A blank token has to count as none, or the loop
// would ask for another page with it instead of ending.
std::optional<std::string> trimmed_unless_blank(const std::optional<std::string>& text) {
    if (!text || text::is_blank(*text)) return std::nullopt;
    return std::string(text::trim(*text));
}

}  // namespace

void describe(json::RecordSchema<DetectGeeTasksPayload>& schema) {
    schema.named("DetectGeeTasksPayload", kModule, "前端入参。");
    schema.field("projectId", &DetectGeeTasksPayload::project_id);
    schema.field("scope", &DetectGeeTasksPayload::scope, "缺省为 `Active`。").defaulted();
    schema.also_read_from_array();
}

void describe(json::RecordSchema<ListCachedGeeTasksPayload>& schema) {
    schema.named("ListCachedGeeTasksPayload", kModule, "读取本地缓存任务列表的入参。");
    schema.field("projectId", &ListCachedGeeTasksPayload::project_id);
    schema.also_read_from_array();
}

Result<DetectGeeTasksResult> detect_gee_tasks(const std::string& project_id, GeeTaskListScope scope,
                                              std::stop_token stop) {
    DetectGeeTasksResult result{.scope = scope};
    // From here on the validated id in the result is used for the URL, the header and the logs,
    // not the argument.
    OQ_TRY_ASSIGN(result.project_id, validate_listed_project_id(project_id));
    OQ_TRY_ASSIGN(const auto base, overrides::kEarthEngine.resolve());  // before any token is fetched
    OQ_TRY_ASSIGN(const auto credentials, google::load_adc_credentials(sandbox::resolve_data_root()));
    result.account = trimmed_unless_blank(credentials.account);
    OQ_TRY_ASSIGN(const auto client, google::build_google_http_client(google::kGoogleRequestTimeout));
    OQ_TRY_ASSIGN(const auto access_token, google::get_access_token(credentials));

    std::optional<std::string> page_token;
    // At most 40 pages of 50 are asked for, so up to 2000 operations. The result is marked
    // truncated only if page 40 still names a next page; a list that ends exactly there is
    // complete.
    for (std::size_t page_number = 1;; ++page_number) {
        net::UrlBuilder url(base);
        url.path("/v1/projects/").segment(result.project_id).path("/operations");
        url.query("pageSize", std::to_string(kTaskPageSize));
        if (page_token) url.query("pageToken", *page_token);

        OQ_TRY_ASSIGN(const auto answer, request_page(client, url.str(), access_token, result.project_id, stop));
        OQ_TRY_ASSIGN(const auto page, read_page(answer));
        add_tasks(page, result.tasks);

        page_token = trimmed_unless_blank(page.next_page_token);
        if (!page_token) break;
        if (page_number == kMaxTaskPages) {
            result.truncated = true;
            break;
        }
        // Reached only when another page follows, so a listing of one page has no pause.
        OQ_TRY(wait_before_repeat(kTaskPagePause, stop));
    }

    // The scope is applied after paging, so finished tasks use up the page limit too. Counting
    // comes last, on the tasks that were kept.
    if (scope == GeeTaskListScope::Active) retain_active_gee_tasks(result.tasks);
    sort_gee_tasks(result.tasks);
    count_active_gee_tasks(result);
    logs::info(kTaskLogTarget, "EE 任务探测完成 project_id={} scope={} total={} active={} poll_ms={}",
               result.project_id, scope == GeeTaskListScope::Active ? "Active" : "All", result.tasks.size(),
               result.active_count, result.recommended_poll_interval_ms);
    return result;
}

void record_gee_task_persist(DetectGeeTasksResult& result, const Result<db::GeeTaskUpsertCounts>& stored) {
    if (stored) {
        // A plain cast would wrap: 5,000,000,000 would turn into 705,032,704, whereas this gives
        // 4,294,967,295.
        const auto saturated = [](std::size_t count) {
            return static_cast<std::uint32_t>(std::min<std::size_t>(count, UINT32_MAX));
        };
        result.persist = {.ok = true, .upserted = saturated(stored->upserted), .archived = saturated(stored->archived)};
        logs::info(kTaskLogTarget, "EE 任务已落盘 project_id={} upserted={} archived={}", result.project_id,
                   result.persist.upserted, result.persist.archived);
        return;
    }
    // A failed write is noted in the receipt and the log only; the listed tasks stay in the
    // result.
    const auto message = stored.error().fmt_display();
    result.persist = {.ok = false, .message = message};
    logs::warn(kTaskLogTarget, "EE 任务落盘失败 project_id={}: {}", result.project_id, message);
}

Result<DetectGeeTasksResult> list_cached_gee_tasks(db::Connection& connection,
                                                   const ListCachedGeeTasksPayload& payload) {
    DetectGeeTasksResult result{.scope = GeeTaskListScope::All};
    OQ_TRY_ASSIGN(result.project_id, validate_listed_project_id(payload.project_id));
    OQ_TRY_ASSIGN(result.tasks, db::list_gee_task_rows(connection, result.project_id));
    count_active_gee_tasks(result);
    // The message tells this receipt from that of a successful write, which sets none.
    result.persist = {.ok = true, .message = "cache"};
    return result;
}

// detect_gee_tasks takes no database, so the requests and their waits can run before this call and
// the lock covers only the write.
Result<db::GeeTaskUpsertCounts> save_detected_gee_tasks_in_db(db::DbState& db, const DetectGeeTasksResult& result) {
    return db.with_connection(
        [&result](db::Connection& connection) { return db::upsert_gee_tasks(connection, result); });
}

Result<DetectGeeTasksResult> list_cached_gee_tasks_in_db(db::DbState& db, const ListCachedGeeTasksPayload& payload) {
    return db.with_connection(
        [&payload](db::Connection& connection) { return list_cached_gee_tasks(connection, payload); });
}

}  // namespace orbiquill::gee

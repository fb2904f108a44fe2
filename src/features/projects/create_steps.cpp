/*
 * Carries out the stages of building a Cloud project as Google API calls: choosing an
 * organisation, creating the project, linking billing, enabling services, granting roles and
 * reading the result back. The steps share only the client and token of a CreateSession and keep
 * no state between calls, so the caller must order them and pass the ids along. Creating a project
 * and enabling services may start a long-running operation, which operation_poll_url and
 * wait_for_operation follow to its end. A step that fails returns its error and undoes nothing,
 * which leaves cleanup to the caller.
 */
#include "features/projects/create_steps.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <nlohmann/json.hpp>

#include "features/projects/project_status.h"
#include "google/google_api.h"
#include "google/google_auth.h"
#include "logs/log.h"
#include "net/url_builder.h"
#include "overrides.h"
#include "runtime/clock.h"
#include "util/text.h"

namespace orbiquill::gee {
namespace {

// Both sent in the testIamPermissions request and searched for in its answer.
constexpr const char* kCreatePermission = "resourcemanager.projects.create";
// Google Cloud accepts label values of at most 63 characters; purpose_label_value cuts to this
// length.
constexpr std::size_t kLabelLimit = 63;

bool is_success(int status) {
    return status >= 200 && status <= 299;
}

// Sends one request with the session's client and token. An HTTP error status still arrives as an
// answer, so callers must test is_success before they rely on the body.
Result<google::GoogleApiAnswer> send(const CreateSession& session, const char* method, const std::string& url,
                                     const std::optional<Json>& body = std::nullopt) {
    return google::send_google_api_request(session.client, method, url, session.access_token, body, std::nullopt);
}

AppError status_error(std::string_view what, const google::GoogleApiAnswer& answer) {
    return AppError::gcloud(
        fmt::format("{} (HTTP {}): {}", what, answer.status, google::google_error_message(answer.body)));
}

// Accepts only a JSON true. Google may leave the field out while an operation runs, so a missing
// field means unfinished rather than malformed.
bool is_done(const Json& answer) {
    return answer.is_object() && answer.contains("done") && answer.at("done") == true;
}

std::string text_or_empty(const Json& body, std::string_view key) {
    const auto* value = google::text_at(body, key);
    return value ? *value : std::string();
}

// Trims again after the prefix because the id may carry its own spaces: " organizations/ 123 "
// gives "123", while "organizations/" alone gives an empty string, which
// resolve_project_organization rejects.
std::string normalised_hint(std::string_view hint) {
    auto trimmed = text::trim(hint);
    if (const auto rest = text::strip_prefix(trimmed, "organizations/")) trimmed = text::trim(*rest);
    return std::string(trimmed);
}

// Joins the version path, the project id and a tail, which may be empty: "/v1/projects/", "demo-1"
// and "/billingInfo" give /v1/projects/demo-1/billingInfo on the resolved base address.
Result<std::string> project_url(const overrides::Address& api, std::string_view version_path,
                                const std::string& project_id, std::string_view tail) {
    OQ_TRY_ASSIGN(const auto base, api.resolve());
    return net::UrlBuilder(base).path(version_path).segment(project_id).path(tail).str();
}

// Polls an operation until it is done, reporting each pass within [floor, ceiling].
Result<> wait_for_operation(const CreateSession& session, const std::string& url, std::chrono::seconds limit,
                            ProjectTaskContext& context, const std::string& message, double floor, double ceiling,
                            const std::function<AppError()>& timed_out, std::string_view poll_failure) {
    // A steady clock keeps the limit correct when the system time is changed during the wait.
    const auto start = current_clock().steady_now();
    while (true) {
        report_create_project_progress(context, waiting_fraction(context, floor, ceiling), message);
        // The limit is tested before the pause, so the last poll can finish later than the limit
        // by one pause and one request.
        if (current_clock().steady_now() - start > limit) return fail(timed_out());
        current_clock().sleep_for(kOperationPollPause, {});
        OQ_TRY_ASSIGN(const auto answer, send(session, "GET", url));
        // A single failed poll ends the wait without a retry, even though the operation itself may
        // still be running at Google.
        if (!is_success(answer.status)) return fail(status_error(poll_failure, answer));
        // Done means finished, not successful: a failed operation also reports done and carries
        // its error in the body, so the body decides the result.
        if (is_done(answer.body)) return google::google_operation_error(answer.body);
    }
}

}  // namespace

// Accepts an operation name in either form, a full address or a relative name. A relative one is
// appended to base after prefix, so base must already contain the API version.
Result<std::string> operation_poll_url(const std::string& base, const std::string& name, std::string_view prefix) {
    if (name.starts_with("http")) {
        // The poll request carries the access token, so a full address from the answer is followed
        // only when it has the same origin as the API. Without this check the token could go to
        // another host.
        if (!google::same_origin(name, base)) {
            return fail(AppError::gcloud(fmt::format("operation 地址与 API 不同源，已拒绝: {}", name)));
        }
        return name;
    }
    return net::UrlBuilder(base).path(prefix).path(name).str();
}

std::optional<std::string> organization_id_from_entry(const Json& entry) {
    const auto* name = google::text_at(entry, "name");
    // "organizations/" is 14 characters long, so anything shorter cannot hold the prefix. A name
    // of exactly 14 passes here and is dropped below, because its id is empty.
    if (!name || text::char_count(*name) < 14) return std::nullopt;
    const auto rest = text::strip_prefix(*name, "organizations/");
    if (!rest) return std::nullopt;
    const auto id = text::trim(*rest);
    return id.empty() ? std::nullopt : std::optional(std::string(id));
}

// Google answers with the subset of the requested permissions that the caller holds. A missing
// list therefore means false, while a failed request or HTTP status is an error, so callers can
// tell "not allowed" from "could not ask".
Result<bool> test_project_create_permission(const CreateSession& session, const std::string& id) {
    OQ_TRY_ASSIGN(const auto base, overrides::kCloudResourceManager.resolve());
    const auto url = net::UrlBuilder(base).path("/v3/organizations/").segment(id).path(":testIamPermissions").str();
    OQ_TRY_ASSIGN(const auto answer,
                  send(session, "POST", url, Json{{"permissions", Json::array({kCreatePermission})}}));
    if (!is_success(answer.status)) return fail(status_error("testIamPermissions 失败", answer));
    const auto& body = answer.body;
    if (!body.is_object() || !body.contains("permissions") || !body.at("permissions").is_array()) return false;
    for (const auto& permission : body.at("permissions")) {
        if (permission == kCreatePermission) return true;
    }
    return false;
}

// Picks the parent organisation, or none. A hint that passes the permission test wins without a
// search; otherwise the organisations found are filtered by the same test. No candidate means a
// project without a parent, one is taken as it is, and several need the hint to decide.
Result<std::optional<std::string>> resolve_project_organization(const CreateSession& session,
                                                                const std::optional<std::string>& hint) {
    const auto wanted = hint ? normalised_hint(*hint) : std::string();
    // A blank hint counts as no hint, but one that holds only the prefix is an error. If the
    // permission test of the hint itself fails, the whole call fails; only a clear "not granted"
    // falls through to the search.
    if (hint && !text::is_blank(*hint)) {
        if (wanted.empty()) return fail(AppError::gcloud("组织 ID hint 无效"));
        OQ_TRY_ASSIGN(const bool granted, test_project_create_permission(session, wanted));
        if (granted) {
            logs::info(kAddProjectsLogTarget, "使用已校验的组织 hint={}", wanted);
            return std::optional(wanted);
        }
        logs::warn(kAddProjectsLogTarget, "组织 hint={} 缺少 projects.create，回退自动探测", wanted);
    }
    OQ_TRY_ASSIGN(const auto base, overrides::kCloudResourceManager.resolve());
    const auto url = net::UrlBuilder(base).path("/v3/organizations:search").query("pageSize", "20").str();
    OQ_TRY_ASSIGN(const auto answer, send(session, "GET", url));
    // An HTTP error from the search is not fatal, since an account may have no organisation to
    // look up. A request that gets no answer at all has already returned its error above.
    if (!is_success(answer.status)) {
        const auto* message = google::text_at(answer.body, "error", "message");
        logs::warn(kAddProjectsLogTarget, "组织探测失败 HTTP {}: {}，按无组织继续", answer.status,
                   message ? google::masked(*message) : "unknown");
        return std::optional<std::string>();
    }
    if (!answer.body.is_object() || !answer.body.contains("organizations") ||
        !answer.body.at("organizations").is_array()) {
        return std::optional<std::string>();
    }
    std::vector<std::string> candidates;
    for (const auto& entry : answer.body.at("organizations")) {
        const auto id = organization_id_from_entry(entry);
        if (!id) continue;
        const auto granted = test_project_create_permission(session, *id);
        // Unlike the hint, a candidate whose test fails is only skipped, so one unreadable
        // organisation does not block the others.
        if (!granted) {
            logs::warn(kAddProjectsLogTarget, "检测组织 {} 权限失败: {}，跳过", *id, granted.error().fmt_display());
        } else if (!*granted) {
            logs::info(kAddProjectsLogTarget, "组织 {} 无 projects.create，跳过", *id);
        } else {
            candidates.push_back(*id);
        }
    }
    if (candidates.empty()) return std::optional<std::string>();
    if (candidates.size() == 1) return std::optional(candidates.front());
    if (!wanted.empty() && std::ranges::find(candidates, wanted) != candidates.end()) return std::optional(wanted);
    // Choosing among several parents would be a guess, so the user is asked to select one and the
    // candidate ids are listed in the message.
    return fail(AppError::gcloud(fmt::format("检测到多个可创建项目的组织（{}），请在设置 → 谷歌云中选择组织后再试",
                                             fmt::join(candidates, ", "))));
}

bool is_valid_crm_display_name(std::string_view name) {
    // Counts characters, not bytes; both ends, 4 and 30, are allowed.
    const auto count = text::char_count(name);
    if (count < 4 || count > 30) return false;
    return text::is_alphanumeric_or(name, " !\"'-");
}

// Returns the trimmed name if it is valid, else a cleaned copy, else the project id. "My_Project
// (测试)" becomes "My Project": the underscore turns into a space, the brackets and non-ASCII
// characters are dropped, and the trailing space is trimmed. "测试" cleans to nothing, so the
// project id is used.
std::string crm_display_name(const std::string& given, const std::string& project_id) {
    const std::string trimmed(text::trim(given));
    if (is_valid_crm_display_name(trimmed)) return trimmed;
    std::string cleaned;
    for (std::string_view rest = trimmed; !rest.empty();) {
        const auto decoded = text::decode_first(rest);
        const auto c = decoded.value;
        rest.remove_prefix(decoded.size);
        if (c < 0x80 &&
            (text::is_ascii_alphanumeric(static_cast<char>(c)) || c == '!' || c == '"' || c == '\'' || c == '-')) {
            cleaned += static_cast<char>(c);
        } else if ((text::is_white_space(c) || c == '_') && !cleaned.empty() && cleaned.back() != ' ') {
            cleaned += ' ';
        }
    }
    cleaned = std::string(text::trim(cleaned));
    if (is_valid_crm_display_name(cleaned)) {
        logs::warn(kAddProjectsLogTarget, "displayName `{}` 含非法字符，已清洗为 `{}`", trimmed, cleaned);
        return cleaned;
    }
    logs::warn(kAddProjectsLogTarget, "displayName `{}` 不符合 CRM v3 字符规则，回退为 projectId={}", trimmed,
               project_id);
    return project_id;
}

void purpose_label_char(std::string& out, char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        out += static_cast<char>(c);
    } else if (c >= 'A' && c <= 'Z') {
        out += static_cast<char>(c - 'A' + 'a');
    } else {
        out += '-';
    }
}

// Maps each decoded character to a lowercase letter, a digit or a hyphen, then merges runs of
// hyphens and strips them from both ends. "Non Commercial (教育)" gives "non-commercial". Input
// without ASCII letters or digits gives an empty value.
std::string purpose_label_value(std::string_view purpose) {
    std::string mapped;
    for (std::string_view rest = purpose; !rest.empty();) {
        const auto decoded = text::decode_first(rest);
        purpose_label_char(mapped, decoded.value);
        rest.remove_prefix(decoded.size);
    }
    std::string single;
    for (const char c : mapped) {
        if (c != '-' || single.empty() || single.back() != '-') single += c;
    }
    const auto first = single.find_first_not_of('-');
    if (first == std::string::npos) return {};
    single = single.substr(first, single.find_last_not_of('-') - first + 1);
    // The text is plain ASCII by now, so cutting by bytes cannot split a character.
    return single.substr(0, kLabelLimit);
}

// Posts the project and returns only once Google reports the creation finished. The parent field
// is left out when there is no organisation, and the display name and label are first brought into
// the form the API accepts.
Result<> submit_project_create(const CreateSession& session, const std::string& project_id,
                               const std::string& display_name, const std::optional<std::string>& organization_id,
                               const std::string& purpose, ProjectTaskContext& context) {
    Json body{{"projectId", project_id},
              {"displayName", crm_display_name(display_name, project_id)},
              {"labels", {{"orbiquill-purpose", purpose_label_value(purpose)}}}};
    if (organization_id) body["parent"] = "organizations/" + *organization_id;
    OQ_TRY_ASSIGN(const auto base, overrides::kCloudResourceManager.resolve());
    OQ_TRY_ASSIGN(const auto answer, send(session, "POST", net::UrlBuilder(base).path("/v3/projects").str(), body));
    if (!is_success(answer.status)) return fail(status_error("创建项目失败", answer));
    if (is_done(answer.body)) return google::google_operation_error(answer.body);

    const std::string name(text::trim(text_or_empty(answer.body, "name")));
    // Without a name there is nothing to poll, so the outcome would stay unknown and the step
    // fails.
    if (name.empty()) return fail(AppError::gcloud("创建项目响应缺少 operation.name"));
    const auto v3 = net::UrlBuilder(base).path("/v3").str();
    // The prefix avoids a doubled path part: "operations/abc" is appended after "/", a bare "abc"
    // after "/operations/", and both end in /v3/operations/abc.
    OQ_TRY_ASSIGN(const auto url, operation_poll_url(v3, name, name.starts_with("operations/") ? "/" : "/operations/"));
    return wait_for_operation(
        session, url, kCreateOperationLimit, context, "正在等待项目创建完成…", 0.15, 0.449,
        [&] {
            return AppError::gcloud(
                fmt::format("等待项目创建超时（{}s），operation={}", kCreateOperationLimit.count(), name));
        },
        "轮询项目创建状态失败");
}

Result<> check_billing_account_open(const CreateSession& session, const std::string& id) {
    OQ_TRY_ASSIGN(const auto base, overrides::kCloudBilling.resolve());
    const auto url = net::UrlBuilder(base).path("/v1/billingAccounts/").segment(id).str();
    OQ_TRY_ASSIGN(const auto answer, send(session, "GET", url));
    if (!is_success(answer.status)) return fail(status_error("结算账号不可用或无权访问", answer));
    // Only an explicit false rejects the account; an answer without the field passes.
    if (answer.body.is_object() && answer.body.contains("open") && answer.body.at("open") == false) {
        return fail(AppError::gcloud(fmt::format("结算账号 `{}` 已关闭，无法绑定到新项目", id)));
    }
    return {};
}

Result<> link_billing_account(const CreateSession& session, const std::string& project_id,
                              const std::string& billing_account_id) {
    OQ_TRY_ASSIGN(const auto url, project_url(overrides::kCloudBilling, "/v1/projects/", project_id, "/billingInfo"));
    OQ_TRY_ASSIGN(const auto answer,
                  send(session, "PUT", url, Json{{"billingAccountName", "billingAccounts/" + billing_account_id}}));
    if (!is_success(answer.status)) return fail(status_error("绑定结算账号失败", answer));
    // Success of the request is not enough: a missing billingEnabled counts as a failure just like
    // false.
    if (!(answer.body.is_object() && answer.body.contains("billingEnabled") &&
          answer.body.at("billingEnabled") == true)) {
        return fail(AppError::gcloud("绑定结算账号后 billingEnabled 仍为 false"));
    }
    return {};
}

// Enables all services in one batch request and waits for the operation if it is not done at once.
// Progress moves between 0.65 and 0.799, above the range used while the project is created.
Result<> enable_project_apis(const CreateSession& session, const std::string& project_id,
                             const std::vector<std::string>& services, ProjectTaskContext& context) {
    OQ_TRY_ASSIGN(const auto url,
                  project_url(overrides::kServiceUsage, "/v1/projects/", project_id, "/services:batchEnable"));
    OQ_TRY_ASSIGN(const auto answer, send(session, "POST", url, Json{{"serviceIds", services}}));
    if (!is_success(answer.status)) return fail(status_error("开通 API 失败", answer));
    if (is_done(answer.body)) return google::google_operation_error(answer.body);
    const std::string name(text::trim(text_or_empty(answer.body, "name")));
    // An answer without an operation name is accepted here, unlike in submit_project_create;
    // self_check_created_project later reads the state of each service.
    if (name.empty()) return {};
    OQ_TRY_ASSIGN(const auto base, overrides::kServiceUsage.resolve());
    const auto v1 = net::UrlBuilder(base).path("/v1").str();
    OQ_TRY_ASSIGN(const auto poll, operation_poll_url(v1, name, "/"));
    return wait_for_operation(
        session, poll, kEnableOperationLimit, context, "waitingApis", 0.65, 0.799,
        [] { return AppError::gcloud(fmt::format("等待 API 开通超时（{}s）", kEnableOperationLimit.count())); },
        "轮询 API 开通状态失败");
}

// Reads the whole IAM policy, adds the account to each role and writes the whole policy back.
// setIamPolicy replaces the stored policy, so bindings of other members must survive the edit, and
// the etag that came with the read must stay in it to let Google detect a concurrent change.
Result<> grant_project_roles(const CreateSession& session, const std::string& project_id, const std::string& account,
                             const std::vector<std::string>& roles) {
    const auto member = "user:" + account;
    OQ_TRY_ASSIGN(const auto get_url,
                  project_url(overrides::kCloudResourceManager, "/v3/projects/", project_id, ":getIamPolicy"));
    OQ_TRY_ASSIGN(const auto answer, send(session, "POST", get_url, Json::object()));
    if (!is_success(answer.status)) return fail(status_error("读取 IAM 策略失败", answer));

    Json policy;
    const auto& body = answer.body;
    // The policy may be the body itself or sit under "policy". An answer of neither shape stops
    // the step, since writing back a guessed policy could remove existing access.
    if (body.is_object() && (body.contains("bindings") || body.contains("etag"))) {
        policy = body;
    } else if (body.is_object() && body.contains("policy")) {
        policy = body.at("policy");
    } else {
        return fail(AppError::gcloud("IAM 响应缺少 policy / bindings"));
    }
    if (!policy.is_object()) return fail(AppError::gcloud("IAM policy 不是对象"));
    if (!policy.contains("bindings")) policy["bindings"] = Json::array();
    auto& bindings = policy["bindings"];
    if (!bindings.is_array()) return fail(AppError::gcloud("IAM bindings 格式异常"));
    for (const auto& role : roles) {
        // The search runs afresh for each role, so it also finds bindings added in this loop; a
        // role listed twice still yields one binding with the member once.
        const auto found = std::ranges::find_if(bindings, [&](const Json& binding) {
            return binding.is_object() && binding.contains("role") && binding.at("role") == role;
        });
        if (found == bindings.end()) {
            bindings.push_back({{"role", role}, {"members", Json::array({member})}});
            continue;
        }
        if (!found->contains("members")) (*found)["members"] = Json::array();
        auto& members = (*found)["members"];
        if (members.is_array() && std::ranges::find(members, Json(member)) == members.end()) members.push_back(member);
    }
    OQ_TRY_ASSIGN(const auto set_url,
                  project_url(overrides::kCloudResourceManager, "/v3/projects/", project_id, ":setIamPolicy"));
    OQ_TRY_ASSIGN(const auto written, send(session, "POST", set_url, Json{{"policy", policy}}));
    if (!is_success(written.status)) return fail(status_error("写入 IAM 策略失败", written));
    return {};
}

// Reads the project back and stops at the first mismatch: the project must be ACTIVE, and every
// listed service ENABLED. A missing state reads as empty text and fails too.
Result<> self_check_created_project(const CreateSession& session, const std::string& project_id,
                                    const std::optional<std::string>& billing_account_id, bool billing_linked,
                                    const std::vector<std::string>& services) {
    OQ_TRY_ASSIGN(const auto project, project_url(overrides::kCloudResourceManager, "/v3/projects/", project_id, ""));
    OQ_TRY_ASSIGN(const auto answer, send(session, "GET", project));
    if (!is_success(answer.status)) return fail(status_error("自检：读取项目失败", answer));
    if (const auto state = text_or_empty(answer.body, "state"); state != "ACTIVE") {
        return fail(AppError::gcloud(fmt::format("自检：项目未处于 ACTIVE（当前 {}）", state)));
    }
    // Billing is read only if it was linked, so a project without billing passes. The account id
    // is compared only when the caller names one.
    if (billing_linked) {
        OQ_TRY_ASSIGN(const auto url,
                      project_url(overrides::kCloudBilling, "/v1/projects/", project_id, "/billingInfo"));
        OQ_TRY_ASSIGN(const auto billing, send(session, "GET", url));
        if (!is_success(billing.status)) return fail(status_error("自检：读取账单信息失败", billing));
        if (!(billing.body.is_object() && billing.body.contains("billingEnabled") &&
              billing.body.at("billingEnabled") == true)) {
            return fail(AppError::gcloud("自检：billingEnabled 不为 true"));
        }
        if (billing_account_id) {
            const auto name = text_or_empty(billing.body, "billingAccountName");
            // A name without the expected prefix becomes empty and so fails the comparison with a
            // real id, instead of being compared in a different form.
            const auto actual = std::string(text::strip_prefix(name, "billingAccounts/").value_or(""));
            if (!text::equals_ignore_ascii_case(*billing_account_id, actual)) {
                return fail(AppError::gcloud(
                    fmt::format("自检：结算账号不匹配 expect={} actual={}", *billing_account_id, actual)));
            }
        }
    }
    OQ_TRY_ASSIGN(const auto base, overrides::kServiceUsage.resolve());
    for (const auto& service : services) {
        const auto url =
            net::UrlBuilder(base).path("/v1/projects/").segment(project_id).path("/services/").segment(service).str();
        OQ_TRY_ASSIGN(const auto state, send(session, "GET", url));
        if (!is_success(state.status)) {
            return fail(AppError::gcloud(fmt::format("自检：读取服务 `{}` 失败 (HTTP {}): {}", service, state.status,
                                                     google::google_error_message(state.body))));
        }
        if (const auto value = text_or_empty(state.body, "state"); value != "ENABLED") {
            return fail(AppError::gcloud(fmt::format("自检：API `{}` 状态为 {}，期望 ENABLED", service, value)));
        }
    }
    return {};
}

}  // namespace orbiquill::gee

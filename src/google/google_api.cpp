#include "google/google_api.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>

#include "google/google_auth.h"
#include "json/reader.h"
#include "overrides.h"
#include "util/text.h"

namespace orbiquill::google {
namespace {

BillingSender& billing_sender() {
    static BillingSender sender;
    return sender;
}

// Scheme, host and port, lower-cased by libcurl; empty when the address is malformed.
std::string origin_of(const std::string& url) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
    std::string origin;
    for (const auto part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char* value = nullptr;
        curl_url_get(parsed.get(), part, &value, part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0);
        const std::unique_ptr<char, decltype(&curl_free)> owned(value, curl_free);
        if (!value) return {};
        origin += text::to_ascii_lower(value) + '|';
    }
    return origin;
}

}  // namespace

const std::string* text_at(const Json& value, std::string_view key, std::string_view inner) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    if (found == value.end()) return nullptr;
    if (!inner.empty()) return text_at(*found, inner);
    return found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

Result<GoogleApiAnswer> send_google_api_request(const net::HttpClient& client, const std::string& method,
                                                const std::string& url, const std::string& access_token,
                                                const std::optional<Json>& body,
                                                const std::optional<std::string>& quota_project) {
    if (const auto& billing = billing_sender()) {
        OQ_TRY_ASSIGN(const auto billing_base, overrides::kCloudBilling.resolve());
        if (same_origin(url, billing_base)) return billing(client, method, url, access_token, body, quota_project);
    }
    return send_google_request_directly(client, method, url, access_token, body, quota_project);
}

Result<GoogleApiAnswer> send_google_request_directly(const net::HttpClient& client, const std::string& method,
                                                     const std::string& url, const std::string& access_token,
                                                     const std::optional<Json>& body,
                                                     const std::optional<std::string>& quota_project) {
    net::HttpRequest request{
        .method = method,
        .url = url,
        .headers = {{"Authorization", "Bearer " + access_token}, {"Content-Type", "application/json"}}};
    if (quota_project) {
        const auto project = text::trim(*quota_project);
        if (!project.empty()) request.headers.emplace_back("x-goog-user-project", std::string(project));
    }
    if (body) request.body = body->dump();

    const auto sent = client.send(request);
    if (!sent) return fail(AppError::gcloud(fmt::format("请求 {} 网络失败: {}", url, masked(sent.error()))));
    GoogleApiAnswer answer{.status = sent->status, .body = Json::object()};
    if (sent->complete) {
        if (auto parsed = json::parse(sent->body)) answer.body = std::move(*parsed);
    }
    return answer;
}

void install_billing_sender(BillingSender sender) {
    billing_sender() = std::move(sender);
}

bool same_origin(const std::string& a, const std::string& b) {
    const auto origin = origin_of(a);
    return !origin.empty() && origin == origin_of(b);
}

std::string google_error_message(const Json& body) {
    if (const auto* message = text_at(body, "error", "message")) return masked(*message);
    return "unknown error";
}

Result<> google_operation_error(const Json& operation) {
    if (!operation.is_object() || !operation.contains("error")) return {};
    const auto& error = operation.at("error");
    std::string message = "operation failed";
    std::int64_t code = 0;
    if (error.is_object()) {
        if (error.contains("message") && error.at("message").is_string()) message = error.at("message");
        if (error.contains("code")) {
            const auto& value = error.at("code");
            if (value.is_number_integer()) {
                code = value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX ? 0
                                                                                            : value.get<std::int64_t>();
            }
        }
    }
    return fail(AppError::gcloud(fmt::format("Google Operation 失败 (code={}): {}", code, message)));
}

}  // namespace orbiquill::google

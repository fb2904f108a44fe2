// The one form of Google REST requests of the project features, and the readers of failed answers and operations.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "error/app_error.h"
#include "json/json.h"
#include "net/http_client.h"

namespace orbiquill::google {

struct GoogleApiAnswer {
    int status = 0;
    Json body;  // an empty object when the answer held no JSON
};

// Sends with bearer authorisation and "Content-Type: application/json" (also without a body), and
// "x-goog-user-project" when the trimmed quota project is not empty. The status is the caller's to judge. A URL whose
// origin is that of the Cloud Billing API goes to the billing sender instead.
[[nodiscard]] Result<GoogleApiAnswer> send_google_api_request(const net::HttpClient& client, const std::string& method,
                                                              const std::string& url, const std::string& access_token,
                                                              const std::optional<Json>& body,
                                                              const std::optional<std::string>& quota_project);

// The same request, sent without looking at its address; for the billing sender.
[[nodiscard]] Result<GoogleApiAnswer> send_google_request_directly(const net::HttpClient& client,
                                                                   const std::string& method, const std::string& url,
                                                                   const std::string& access_token,
                                                                   const std::optional<Json>& body,
                                                                   const std::optional<std::string>& quota_project);

using BillingSender = std::function<Result<GoogleApiAnswer>(
    const net::HttpClient&, const std::string& method, const std::string& url, const std::string& access_token,
    const std::optional<Json>& body, const std::optional<std::string>& quota_project)>;

// Installs the sender of Cloud Billing requests, which spaces and retries them. Until one is installed, such requests
// are sent directly. Call during start-up only.
void install_billing_sender(BillingSender sender);

// Whether the two addresses share scheme, host and port.
bool same_origin(const std::string& a, const std::string& b);

// The string under `key` (and then `inner`) of an object, or null.
const std::string* text_at(const Json& value, std::string_view key, std::string_view inner = {});

// The text at /error/message, or "unknown error".
std::string google_error_message(const Json& body);

// Of an operation that is done: nothing on success, else the error with its code and message.
[[nodiscard]] Result<> google_operation_error(const Json& operation);

}  // namespace orbiquill::google

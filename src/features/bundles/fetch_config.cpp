/*
 * Downloads a lab package over http or https and returns it only after it has passed every check.
 * The address and the caller's cache validators are checked before any request, and
 * limit_lab_sync_redirects is consulted for redirects. The answer is then judged by status, size,
 * encoding, structure and package kind, in that order, and the first failure ends the call with a
 * message. A 304 to a conditional request takes a short way out with no text. Nothing is written
 * to disk.
 */
#include "features/bundles/fetch_config.h"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <memory>

#include "features/bundles/bundle_document.h"
#include "features/bundles/lab_text.h"
#include "json/codec.h"
#include "logs/log.h"
#include "net/checked_get.h"
#include "net/http_client.h"
#include "net/url_parts.h"
#include "util/text.h"

namespace orbiquill::synchronize {
namespace {

constexpr std::string_view kUserAgent = "Orbiquill-lab-sync/1";

// Returns the bare error wrapper, not a Result, so it converts to whichever Result type the
// calling function returns.
tl::unexpected<AppError> refuse(std::string text) {
    return fail(AppError::other(std::move(text)));
}

// Larger sizes are held at the 32-bit maximum instead of wrapping.
std::uint32_t count_of(std::size_t size) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
}

// An address that does not parse counts as not being a web address, so a redirect to it is
// refused.
bool is_web_scheme(const std::string& url) {
    const auto parts = net::parse_url(url);
    return parts && (parts->scheme == "http" || parts->scheme == "https");
}

// A value that a header cannot carry: a control character other than tab.
bool is_sendable(std::string_view value) {
    // The cast matters where char is signed: byte 0xE9 would read as -23, fall below 0x20 and be
    // refused. Line breaks are refused, as either would end the header early.
    return std::ranges::none_of(value, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

// An absent or blank validator is simply left out, while one with control characters fails the
// fetch before any request is made. An empty list therefore means a plain, unconditional request.
Result<std::vector<std::pair<std::string, std::string>>> validator_headers(const FetchLabConfigPayload& payload) {
    std::vector<std::pair<std::string, std::string>> headers;
    const auto add = [&headers](const char* name, const std::optional<std::string>& value) -> Result<> {
        if (!value) return {};
        const std::string trimmed(text::trim(*value));
        if (trimmed.empty()) return {};
        if (!is_sendable(trimmed)) {
            return refuse(fmt::format("拉取实验室同步包失败: invalid header value for {}", name));
        }
        headers.emplace_back(name, trimmed);
        return {};
    };
    OQ_TRY(add("If-None-Match", payload.if_none_match));
    OQ_TRY(add("If-Modified-Since", payload.if_modified_since));
    return headers;
}

// Stricter than is_sendable, as bytes above 0x7E are turned down too. An unusable value is
// reported as absent instead of failing the fetch, because the package itself may still be good.
std::optional<std::string> validator(const net::CheckedAnswer& answer, const std::string& name) {
    const auto found = answer.headers.find(name);
    if (found == answer.headers.end()) return std::nullopt;
    const auto& value = found->second;
    const bool visible = std::ranges::all_of(value, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
    });
    if (!visible) return std::nullopt;
    const std::string trimmed(text::trim(value));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// Only gives a remark, since the body decides whether the package is valid. "/files/lab.txt"
// yields one naming "lab.txt"; "/files/lab.OQS" and "/files/" yield none. "oqs" may stand anywhere
// in the last segment.
std::optional<std::string> path_remark(const std::string& final_url) {
    const auto parts = net::parse_url(final_url);
    if (!parts || !parts->path.starts_with('/')) return std::nullopt;
    // rfind always finds a slash here, because the path was just seen to start with one.
    const auto segment = parts->path.substr(parts->path.rfind('/') + 1);
    if (segment.empty() || text::contains(text::to_ascii_lower(segment), "oqs")) return std::nullopt;
    return fmt::format("URL 路径未以 .{} 结尾（收到 {}），已按正文内容校验", "oqs", segment);
}

// Hands back the parsed parts, so the request uses the address as the parser gives it and not the
// raw input with its surrounding spaces.
Result<net::UrlParts> checked_address(const std::string& url) {
    const std::string trimmed(text::trim(url));
    if (trimmed.empty()) return refuse("同步地址不能为空");
    auto parts = net::parse_url(trimmed);
    if (!parts) return refuse(fmt::format("无效的同步地址: {}", parts.error()));
    if (parts->scheme != "http" && parts->scheme != "https") return refuse("同步地址仅支持 http 或 https");
    if (text::is_blank(parts->host)) return refuse("同步地址缺少主机名");
    return std::move(*parts);
}

}  // namespace

void describe(json::RecordSchema<FetchLabConfigPayload>& schema) {
    using T = FetchLabConfigPayload;
    schema.named("FetchLabConfigPayload", kFetchConfigModule, " 拉取入参。");
    schema.field("url", &T::url, " 实验室托管的 `.oqs`（或等价文本）绝对 URL。");
    schema.field("ifNoneMatch", &T::if_none_match, " 上次成功拉取的 `ETag`（可选）；命中则可能 `304`。");
    schema.field("ifModifiedSince", &T::if_modified_since, " 上次成功拉取的 `Last-Modified`（可选）。");
    schema.also_read_from_array(1);
}

void describe(json::RecordSchema<FetchLabConfigResult>& schema) {
    using T = FetchLabConfigResult;
    schema.named("FetchLabConfigResult", kFetchConfigModule, " 拉取结果。");
    schema.field("sourceUrl", &T::source_url, " 最终请求 URL（重定向后）。");
    schema.field("notModified", &T::not_modified, " `true` 表示服务器返回 304，正文未变；此时 `oqs_text` 为空。");
    schema.field("oqsText", &T::oqs_text, " `.oqs` 全文（注释头 + JSON）；`not_modified` 时为 `null`。");
    schema.field("etag", &T::etag, " 响应 `ETag`（若有），建议本机缓存以便下次条件请求。");
    schema.field("lastModified", &T::last_modified, " 响应 `Last-Modified`（若有）。");
    schema.field("contentSha256", &T::content_sha256, " 正文 UTF-8 的 sha256 hex（`not_modified` 时为 `null`）。");
    schema.field("contentLength", &T::content_length, " 正文字节数。");
    schema.field("kind", &T::kind);
    schema.field("exportedAt", &T::exported_at);
    schema.field("environmentCount", &T::environment_count);
    schema.field("templateCount", &T::template_count);
    schema.field("warnings", &T::warnings);
}

// An empty result lets the redirect go on; a string is the reason for refusing it. `next` is the
// proposed address and the last entry of `requested` is taken as the one it comes from.
std::optional<std::string> limit_lab_sync_redirects(const std::string& next,
                                                    const std::vector<std::string>& requested) {
    if (requested.size() > kMostRedirects) return "重定向次数过多";
    if (!is_web_scheme(next)) return "拒绝重定向到非 http(s) 地址";
    // back() on an empty vector is undefined, so this must come before the comparison below.
    if (requested.empty()) return std::nullopt;
    const auto from = net::parse_url(requested.back());
    const auto to = net::parse_url(next);
    // Only the latest step is compared: http to https is allowed, but a following step back to
    // http is refused, so a chain never leaves https once it has reached it.
    if (from && to && from->scheme == "https" && to->scheme != "https") return "拒绝重定向到非 https 地址";
    return std::nullopt;
}

// GLib keeps ownership of the digest string, so it is copied into the returned std::string before
// the checksum is freed. The result is 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes) {
    const std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(G_CHECKSUM_SHA256),
                                                                          g_checksum_free);
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
    return g_checksum_get_string(checksum.get());
}

// Cheap checks on the request come first, then those on the answer's status and size, and parsing
// comes last, when the body is known to be bounded UTF-8 text.
Result<FetchLabConfigResult> fetch_lab_config(const FetchLabConfigPayload& payload) {
    OQ_TRY_ASSIGN(const auto address, checked_address(payload.url));
    OQ_TRY_ASSIGN(auto headers, validator_headers(payload));
    // Must be read before `headers` is moved into the request below.
    const bool conditional = !headers.empty();
    // The size limit and the redirect rule go along with the request, so they can act during the
    // transfer and not only on the finished answer.
    const auto answer = net::checked_get({
        .url = address.url,
        .user_agent = std::string(kUserAgent),
        .headers = std::move(headers),
        .max_body = changing::kBundleTextLimit,
        .redirect_rule = limit_lab_sync_redirects,
    });
    if (!answer) {
        const auto& failure = answer.error();
        if (failure.while_reading_body) return refuse(fmt::format("读取实验室同步包失败: {}", failure.description));
        return refuse(fmt::format("拉取实验室同步包失败: {}", failure.description));
    }
    // Filled before the status is looked at, so a 304 also returns the final address and any
    // validators the server sent.
    FetchLabConfigResult result{.source_url = answer->final_url,
                                .etag = validator(*answer, "etag"),
                                .last_modified = validator(*answer, "last-modified")};
    // Only a request that carried a validator may hear that nothing changed.
    if (answer->status == 304 && conditional) {
        // Text, hash, kind and counts stay unset on this way out. A 304 to a plain request does
        // not get here and is refused by the range check below.
        result.not_modified = true;
        return result;
    }
    if (answer->status < 200 || answer->status > 299) {
        return refuse(fmt::format("拉取实验室同步包失败：HTTP {}（{}）",
                                  net::status_text(static_cast<int>(answer->status)), result.source_url));
    }
    // The length the server declared is checked in its own right, and the bytes received are
    // checked again further down, as a declared length may be absent.
    if (answer->declared_length && *answer->declared_length > changing::kBundleTextLimit) {
        return refuse(fmt::format("实验室同步包过大（Content-Length {}，上限 {}）", *answer->declared_length,
                                  changing::kBundleTextLimit));
    }
    const auto& body = answer->body;
    if (body.empty()) return refuse("实验室同步包为空");
    if (body.size() > changing::kBundleTextLimit) {
        return refuse(fmt::format("实验室同步包过大（{} 字节，上限 {}）", body.size(), changing::kBundleTextLimit));
    }
    // A zero byte is valid UTF-8, so the encoding test that follows would let it through.
    if (body.find('\0') != std::string::npos) return refuse("实验室同步包含有非法空字节，不是有效文本");
    if (!text::is_valid_utf8(body)) return refuse("实验室同步包必须为 UTF-8 编码");
    // From here on the normalised text is what gets parsed, hashed and returned, so the hash
    // matches the text the caller holds.
    OQ_TRY_ASSIGN(auto normalized, normalize_lab_text(body));
    if (auto remark = path_remark(result.source_url)) result.warnings.push_back(std::move(*remark));
    OQ_TRY_ASSIGN(const auto document, changing::parse_bundle_document(normalized));
    // A well-formed package of another kind, such as a machine-change one, parses without trouble
    // and is turned away only here.
    if (document.kind != changing::kLabKind) {
        return refuse(fmt::format("仅支持实验室同步包（kind={}），收到 kind={}", changing::kLabKind, document.kind));
    }
    result.content_sha256 = sha256_hex(normalized);
    // Counts the bytes as received, not those of the normalised text.
    result.content_length = body.size();
    result.kind = document.kind;
    result.exported_at = document.exported_at;
    result.environment_count = count_of(document.environments.size());
    result.template_count = count_of(document.templates.size());
    // Moved last, because both the parser and the hash above read this string.
    result.oqs_text = std::move(normalized);
    logs::info("fetch_config", "已拉取实验室同步包 url={} bytes={} envs={} templates={} etag={}", result.source_url,
               result.content_length, *result.environment_count, *result.template_count,
               result.etag ? fmt::format("Some({})", text::debug_quote(*result.etag)) : "None");
    return result;
}

}  // namespace orbiquill::synchronize

// One GET exchange for a document of bounded size: redirects followed by hand under the caller's rule, time limits on
// the current clock, no compression, and the body read only when the final answer is a success that fits.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

namespace orbiquill::net {

struct CheckedGet {
    std::string url;  // absolute, http or https
    std::string user_agent;
    std::vector<std::pair<std::string, std::string>> headers;  // values already checked by the caller
    std::size_t max_body = 0;                                  // one byte more is read, then reading stops
    std::chrono::seconds connect_limit{20};
    std::chrono::seconds answer_limit{60};  // for the answer's head, and once more for its body
    // Called with the address to follow and those requested so far (the first included); a text refuses.
    std::function<std::optional<std::string>(const std::string& next, const std::vector<std::string>& requested)>
        redirect_rule;
};

struct CheckedAnswer {
    std::string final_url;
    long status = 0;
    std::multimap<std::string, std::string> headers;  // names in lower case, values as received
    std::optional<std::uint64_t> declared_length;
    std::string body;  // empty unless the status is 2xx and the declared length fits
};

struct CheckedGetFailure {
    bool while_reading_body = false;
    std::string description;
};

[[nodiscard]] tl::expected<CheckedAnswer, CheckedGetFailure> checked_get(const CheckedGet& request);

// The standard reason phrase, "<unknown status code>" for a code without one.
std::string status_reason(long status);

}  // namespace orbiquill::net

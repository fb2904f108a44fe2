#include "executor/progress.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "util/text.h"

namespace orbiquill::executor {
namespace {

constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kAsciiWhiteSpace = " \t\n\f\r";
constexpr auto kNotFound = std::string_view::npos;

// Digits with an optional fraction.
double number_value(std::string_view number) {
    double value = 0;
    if (std::from_chars(number.data(), number.data() + number.size(), value).ec == std::errc()) return value;
    const bool too_large = number[number.find_first_not_of('0')] != '.';
    return too_large ? std::numeric_limits<double>::max() : 0;
}

std::size_t end_of_digits(std::string_view line, std::size_t start) {
    return std::min(line.find_first_not_of(kDigits, start), line.size());
}

// The first number that is followed by a percent sign, as a fraction.
std::optional<double> parse_percentage(std::string_view line) {
    for (auto start = line.find_first_of(kDigits); start != kNotFound;) {
        auto end = end_of_digits(line, start);
        if (line.substr(end).starts_with('.')) end = end_of_digits(line, end + 1);
        const auto next = line.find_first_not_of(kAsciiWhiteSpace, end);
        if (next != kNotFound && line[next] == '%') {
            return std::min(number_value(line.substr(start, end - start)) / 100, 1.0);
        }
        start = line.find_first_of(kDigits, end);
    }
    return std::nullopt;
}

struct Count {
    double done;
    double total;
};

// The digits that end right before the separator, and the first digits anywhere after it.
std::optional<Count> count_around(std::string_view line, std::size_t separator) {
    if (separator == kNotFound) return std::nullopt;
    const auto before = line.substr(0, separator);
    const auto done = before.substr(before.find_last_not_of(kDigits) + 1);
    const auto total_start = line.find_first_of(kDigits, separator);
    if (done.empty() || total_start == kNotFound) return std::nullopt;
    const auto total = line.substr(total_start, end_of_digits(line, total_start) - total_start);
    return Count{number_value(done), number_value(total)};
}

}  // namespace

std::optional<double> parse_count_of_total(std::string_view line) {
    const auto lower = text::to_ascii_lower(line);
    const auto slash = lower.find('/');
    auto count = count_around(lower, slash);
    if (slash == kNotFound || (count && count->total == 0)) count = count_around(lower, lower.find(" of "));
    if (!count || count->total == 0) return std::nullopt;
    return std::min(count->done / count->total, 1.0);
}

std::optional<double> parse_micromamba_progress(std::string_view line) {
    const auto lower = text::to_ascii_lower(line);
    const auto names = [&lower](auto... keywords) { return (text::contains(lower, keywords) || ...); };
    const auto percentage = parse_percentage(line);

    if ((names("transaction") && names("complete", "finished")) ||
        names("successfully created", "environment created")) {
        return 0.96;
    }
    if (names("linking", "installing", "executing transaction")) return percentage ? 0.82 + 0.12 * *percentage : 0.88;
    if (names("transaction starting", "starting transaction")) return 0.80;
    if (names("extract")) return percentage ? 0.58 + (0.78 - 0.58) * *percentage : 0.68;
    if (names("download", "fetch")) {
        if (const auto part = percentage ? percentage : parse_count_of_total(line)) return 0.32 + (0.56 - 0.32) * *part;
        return names("complete", "finished") ? 0.56 : 0.40;
    }
    if (names("solving", "looking for", "collecting package", "specs", "repoquery")) {
        return percentage ? 0.18 + 0.12 * *percentage : 0.24;
    }
    if (names("channel", "index", "repodata", "metadata")) return 0.16;
    if (names("create", "prefix")) return 0.12;
    if (percentage) return 0.20 + 0.70 * *percentage;
    return std::nullopt;
}

bool ProgressHighWaterMark::raise(double fraction) {
    const std::int64_t value = std::llround(fraction * 10000);
    if (value <= ten_thousandths_) return false;
    ten_thousandths_ = value;
    return true;
}

}  // namespace orbiquill::executor

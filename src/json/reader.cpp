/*
 * Parses JSON text into a document through the library's event interface, adding checks and error
 * positions of its own. DocumentBuilder receives the events, keeps a stack of open containers and
 * attaches each value to the innermost one, while TrackingIterator counts the bytes consumed. A
 * handler that returns false ends the parse, either because of an error or because a requested
 * path has been reached. `parse` uses the first case to report failures; `locate` reads the text
 * again and uses the second to turn a path into a line and column.
 */
#include "json/reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_set>
#include <vector>

#include "logs/redact.h"

namespace orbiquill::json {
namespace {

std::string describe_position(std::string_view text, std::size_t bytes_read) {
    const auto before = text.substr(0, bytes_read);
    const auto line_start = before.rfind('\n') + 1;
    return fmt::format("line {} column {}", std::ranges::count(before, '\n') + 1, before.size() - line_start);
}

// Tells how far the parser has read, which its SAX interface does not.
struct TrackingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    reference operator*() const { return *at; }
    TrackingIterator& operator++() {
        ++at;
        // The count lives outside the iterator, as the parser works on its own copies and the
        // builder must still see their progress.
        ++*bytes_read;
        return *this;
    }
    bool operator==(const TrackingIterator& other) const { return at == other.at; }

    const char* at;
    std::size_t* bytes_read;
};

// Builds the document from the parser's events. Given a path, it stops where the value at that path ends.
class DocumentBuilder {
public:
    // No path means reading to the end, whereas an empty path stops at the end of the root value.
    // The span isn't copied, so its strings must outlive the builder.
    explicit DocumentBuilder(std::optional<std::span<const std::string>> stop_at = std::nullopt) : stop_at_(stop_at) {}

    bool read(std::string_view text) {
        return Json::sax_parse(TrackingIterator{text.data(), &bytes_read_},
                               TrackingIterator{text.data() + text.size(), &bytes_read_}, this);
    }

    Json take_document() { return std::move(root_); }
    const std::string& error() const { return error_; }
    std::size_t bytes_read() const { return bytes_read_; }

    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(std::int64_t value) { return number(value); }
    bool number_unsigned(std::uint64_t value) { return number(value); }
    bool number_float(double value, const std::string&) { return number(value); }
    bool string(std::string& value) { return scalar(std::move(value)); }
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // Appends the member with a null placeholder, which next_slot then hands to the value that
    // follows. Names are tracked per container, so the same key may occur in different objects.
    bool key(std::string& name) {
        auto& object = open_.back();
        if (!object.keys.insert(name).second)
            return refuse(fmt::format("duplicate field `{}`", logs::echo_input(name)));
        // Appended directly: the ordered map's own insertion searches all earlier keys.
        members(*object.value).emplace_back(std::move(name), nullptr);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const Json::exception& failure) {
        // Once the root value has ended, only white space may follow, so whatever fails now is
        // extra input, as the 2 in `1 2`.
        if (complete_) return refuse("trailing characters");
        // Keep the cause only: the library's text repeats the position and quotes input, which may be secret.
        std::string_view cause = failure.what();
        // A message ending in "while parsing value - invalid literal; last read: 'nux'" is cut
        // down to "invalid literal". Messages without the dash come from numbers too large for a
        // double, such as 1e999, and quote the number.
        if (const auto dash = cause.find(" - "); dash != std::string_view::npos) {
            cause.remove_prefix(dash + 3);
            return refuse(std::string(cause.substr(0, cause.find("; last read"))));
        }
        return refuse("number out of range");
    }

private:
    // `value` points into the parent container. It stays valid because only the innermost open
    // container grows, so no parent reallocates its items while a child is open.
    struct Container {
        Json* value;
        std::unordered_set<std::string> keys;
    };

    static Json::object_t& members(Json& object) { return object.get_ref<Json::object_t&>(); }

    Json& next_slot() {
        if (open_.empty()) return root_;
        Json& parent = *open_.back().value;
        return parent.is_array() ? parent.emplace_back() : members(parent).back().second;
    }

    bool scalar(Json value) {
        next_slot() = std::move(value);
        return value_ended();
    }

    bool number(Json value) {
        if (scalar(std::move(value))) return true;
        // For `[10,20]` and the path "0", the parser has consumed `[10,` when it reports 10.
        // Taking one byte back gives column 3, the number's last digit; had that byte been a line
        // break, the position would have moved to the next line.
        if (!complete_) --bytes_read_;  // the parser found the number's end by reading past it
        return false;
    }

    bool open(Json container) {
        if (open_.size() == kMaxDepth) return refuse("recursion limit exceeded");
        open_.push_back({&(next_slot() = std::move(container)), {}});
        return true;
    }

    bool close() {
        // The container is popped first, so that value_ended sees it as the current child of its
        // parent, not as a parent itself.
        open_.pop_back();
        return value_ended();
    }

    bool value_ended() {
        complete_ = open_.empty();
        const auto current_child = [](const Container& parent) {
            Json& value = *parent.value;
            return value.is_array() ? std::to_string(value.size() - 1) : members(value).back().first;
        };
        // The newest child of each open container spells the path of the value just ended. In
        // `{"a":[1,2]}`, after the 2 the object gives "a" and the array of size 2 gives "1", so
        // the path a, 1 matches and false stops the parser.
        return !stop_at_ || !std::ranges::equal(open_, *stop_at_, {}, current_child);
    }

    bool refuse(std::string reason) {
        error_ = std::move(reason);
        return false;
    }

    std::optional<std::span<const std::string>> stop_at_;
    Json root_;
    std::vector<Container> open_;
    bool complete_ = false;
    std::size_t bytes_read_ = 0;
    std::string error_;
};

}  // namespace

tl::expected<Json, std::string> parse(std::string_view text) {
    const auto refuse = [text](std::string_view reason, std::size_t bytes_read) {
        return tl::unexpected(fmt::format("{} at {}", reason, describe_position(text, bytes_read)));
    };
    // The library would skip the mark, and take a NUL for the end of the input.
    if (text.starts_with("\xEF\xBB\xBF")) return refuse("unexpected byte-order mark", 1);
    // Adding one counts the NUL itself as read, in line with the other positions.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) return refuse("unexpected NUL", nul + 1);

    DocumentBuilder builder;
    if (!builder.read(text)) return refuse(builder.error(), builder.bytes_read());
    return builder.take_document();
}

std::string locate(std::string_view text, std::span<const std::string> path) {
    DocumentBuilder builder(path);
    // The result is ignored because stopping at the path also returns false. A path that matches
    // nothing leaves the position at the end of the text.
    builder.read(text);
    return describe_position(text, builder.bytes_read());
}

}  // namespace orbiquill::json

#include "json/json.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace orbiquill::json {
namespace {

// The subtype of the empty binary value that marks a pair [mark, text] as written text. The text is a string value,
// so that a text given as an rvalue is taken without a copy.
constexpr std::uint64_t kPrewritten = 0x4f51;

bool is_prewritten(const Json& value) {
    if (!value.is_array() || value.size() != 2 || !value[1].is_string()) return false;
    const auto& mark = value[0];
    return mark.is_binary() && mark.get_binary().has_subtype() && mark.get_binary().subtype() == kPrewritten;
}

const std::string& written_text(const Json& value) {
    return value[1].get_ref<const std::string&>();
}

// The bytes of the written texts within the value; none when it holds none.
std::optional<std::size_t> prewritten_bytes(const Json& value) {
    if (is_prewritten(value)) return written_text(value).size();
    if (!value.is_structured()) return std::nullopt;
    std::optional<std::size_t> bytes;
    for (const auto& item : value) {
        if (const auto held = prewritten_bytes(item)) bytes = bytes.value_or(0) + *held;
    }
    return bytes;
}

// The largest written text within the value, or null when it holds none.
Json* largest_prewritten(Json& value) {
    if (is_prewritten(value)) return &value;
    if (!value.is_structured()) return nullptr;
    Json* largest = nullptr;
    for (auto& item : value) {
        Json* held = largest_prewritten(item);
        if (held && (!largest || written_text(*held).size() > written_text(*largest).size())) largest = held;
    }
    return largest;
}

std::string dump_compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Writes the value but for `hole`, whose place in `out` goes to `hole_at`.
void write_compact(const Json& value, std::string& out, const Json* hole = nullptr, std::size_t* hole_at = nullptr) {
    if (&value == hole) {
        *hole_at = out.size();
    } else if (is_prewritten(value)) {
        out += written_text(value);
    } else if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!std::exchange(first, false)) out += ',';
            out += dump_compact(Json(key));
            out += ':';
            write_compact(item, out, hole, hole_at);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!std::exchange(first, false)) out += ',';
            write_compact(item, out, hole, hole_at);
        }
        out += ']';
    } else {
        out += dump_compact(value);
    }
}

}  // namespace

Json prewritten(std::string text) {
    Json value = Json::array();
    value.push_back(Json::binary({}, kPrewritten));
    value.push_back(Json(std::move(text)));
    return value;
}

std::string to_compact(const Json& value) {
    const auto bytes = prewritten_bytes(value);
    if (!bytes) return dump_compact(value);
    std::string out;
    // The rest is usually a few keys; a line break more fits without copying the text again.
    out.reserve(*bytes + 4096);
    write_compact(value, out);
    return out;
}

std::string to_compact(Json&& value) {
    Json* largest = largest_prewritten(value);
    if (!largest) return dump_compact(value);
    auto& text = (*largest)[1].get_ref<std::string&>();
    if (largest == &value) return std::move(text);
    std::string rest;
    std::size_t at = 0;
    write_compact(value, rest, largest, &at);
    const std::string_view before = std::string_view(rest).substr(0, at);
    const std::string_view after = std::string_view(rest).substr(at);
    if (text.capacity() - text.size() < rest.size()) {
        // Growing the text would copy it all the same, into a buffer larger than needed.
        std::string out;
        out.reserve(text.size() + rest.size());
        out.append(before).append(text).append(after);
        return out;
    }
    std::string out = std::move(text);
    out.insert(0, before);
    out.append(after);
    return out;
}

std::string to_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace orbiquill::json

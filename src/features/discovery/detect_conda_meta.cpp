// conda-meta: the package records, read field by field straight from their text (simdjson On-Demand), and the
// history file.
#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <map>

#include "features/discovery/detect_conda.h"
#include "features/discovery/detect_conda_env.h"
#include "logs/log.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

namespace od = simdjson::ondemand;

// The host of the package repository that serves the Anaconda default channels.
constexpr std::string_view kDefaultsHost = "repo.anaconda.com";

// Whether nothing but white space follows the root value.
bool consumed(od::document& document) {
    // simdjson reads lazily, so text after the root shows up only in where the iterator stands
    // once the root has been walked to its end. Called sooner, this would answer false for a good
    // document too.
    return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

// Looks at the type without consuming the value. A type that cannot be read counts as null, which
// sends the callers down the branch that yields nothing.
od::json_type type_of(od::value& value) {
    od::json_type type{};
    if (value.type().get(type)) return od::json_type::null;
    return type;
}

// A text field: a string trimmed (none when blank), a number as written, a boolean as "true" or "false".
std::optional<std::string> field_text(od::value value) {
    switch (type_of(value)) {
        case od::json_type::string: {
            std::string_view text;
            if (value.get_string().get(text)) return std::nullopt;
            const auto trimmed = text::trim(text);
            if (trimmed.empty()) return std::nullopt;
            // The copy is needed: the view points into the parser's own buffer, which the next
            // parse on this thread reuses.
            return std::string(trimmed);
        }
        case od::json_type::number: {
            // The raw token keeps the spelling, so 1.10 stays "1.10" where a double would give
            // 1.1. It can carry the white space that follows the number, hence the trim.
            return std::string(text::trim(value.raw_json_token()));
        }
        case od::json_type::boolean: {
            bool flag = false;
            if (value.get_bool().get(flag)) return std::nullopt;
            return std::string(flag ? "true" : "false");
        }
        default: return std::nullopt;
    }
}

// The array's strings, trimmed, leaving out blank ones and other values; empty for anything but an array.
std::vector<std::string> string_array(od::value value) {
    std::vector<std::string> items;
    od::array array;
    if (type_of(value) != od::json_type::array || value.get_array().get(array)) return items;
    for (auto element : array) {
        od::value item;
        std::string_view text;
        // The tests run left to right, each needing the one before it. A failing element is
        // dropped without ending the loop, so ["a", 1, " "] gives just "a".
        if (element.get(item) || type_of(item) != od::json_type::string || item.get_string().get(text)) continue;
        const auto trimmed = text::trim(text);
        if (!trimmed.empty()) items.emplace_back(trimmed);
    }
    return items;
}

// Takes a size from a number or from a string of digits; whatever cannot be a byte count becomes
// 0. So 1024 and "1024" both give 1024, while -5, 10.5 and null give 0.
std::uint64_t size_of(od::value value) {
    switch (type_of(value)) {
        case od::json_type::string: {
            std::string_view text;
            return value.get_string().get(text) ? 0 : size_from_text(text);
        }
        case od::json_type::number: {
            od::number_type type{};
            if (value.get_number_type().get(type)) return 0;
            if (type == od::number_type::unsigned_integer) {
                std::uint64_t size = 0;
                return value.get_uint64().get(size) ? 0 : size;
            }
            // simdjson reports an integer as signed while it fits in 64 signed bits, so ordinary
            // sizes come through here and the unsigned branch serves values from 2^63 up.
            if (type == od::number_type::signed_integer) {
                std::int64_t size = 0;
                return value.get_int64().get(size) || size < 0 ? 0 : static_cast<std::uint64_t>(size);
            }
            return 0;
        }
        default: return 0;
    }
}

// The transaction that parse_history is still collecting; finish turns it into a stored one and
// clears it for the next.
struct HistoryDraft {
    std::string date;
    std::string raw_command;
    std::vector<std::string> added;
    std::vector<std::string> removed;

    bool empty() const { return date.empty() && raw_command.empty() && added.empty() && removed.empty(); }
};

// Infers the action from what changed, removals first. Removed and added together make "update",
// removals alone "remove". Without removals, a command containing "create" makes "create" even
// when nothing was added; otherwise additions make "install" and their absence "unknown".
std::string action_of(const HistoryDraft& draft) {
    if (!draft.removed.empty()) return draft.added.empty() ? "remove" : "update";
    if (draft.raw_command.find("create") != std::string::npos) return "create";
    return draft.added.empty() ? "unknown" : "install";
}

// Stores the draft unless nothing was collected, so the first header of a file adds no blank
// transaction. The revision is the count so far plus one, giving 1, 2, 3 without gaps.
void finish(HistoryDraft& draft, std::vector<CondaHistoryTransaction>& transactions) {
    if (draft.empty()) return;
    CondaHistoryTransaction transaction;
    transaction.revision = static_cast<std::uint32_t>(transactions.size() + 1);
    // Must come before the lists and the command are moved out below, since action_of reads all
    // three.
    transaction.action = action_of(draft);
    transaction.date = std::move(draft.date);
    transaction.raw_command = std::move(draft.raw_command);
    transaction.specs = std::move(draft.added);
    std::move(draft.removed.begin(), draft.removed.end(), std::back_inserter(transaction.specs));
    transactions.push_back(std::move(transaction));
    // Moved-from strings and vectors have no specified content, so the draft is reset before it
    // collects again.
    draft = {};
}

// Drops the whole run of leading marks, then the white space: "- numpy-1.21" with mark '-' gives
// "numpy-1.21". A mark alone gives an empty text.
std::string spec_after(std::string_view line, char mark) {
    while (!line.empty() && line.front() == mark) line.remove_prefix(1);
    return std::string(text::trim(line));
}

// The dependency's package name: the text before its first white space or version operator.
std::string_view dependency_name(std::string_view depend) {
    // Steps by whole decoded characters, so that white space beyond ASCII ends the name as well.
    // "python >=3.8,<4" gives "python" and "numpy=1.21" gives "numpy"; a text that opens with an
    // operator gives an empty name, which fill_required_by passes over.
    std::size_t end = 0;
    while (end < depend.size()) {
        const char c = depend[end];
        if (c == '!' || c == ',' || c == '<' || c == '=' || c == '>') break;
        const auto decoded = text::decode_first(depend.substr(end));
        if (text::is_white_space(decoded.value)) break;
        end += decoded.size;
    }
    return text::trim(depend.substr(0, end));
}

}  // namespace

// Reduces a channel name or address to a short label. The tests go from known names to the general
// rule: an address that ends in conda-forge/linux-64 gives "conda-forge", where its last segment
// alone would give the platform.
std::string short_channel_name(std::string_view channel) {
    const auto t = text::trim(channel);
    if (t.empty()) return {};
    if (t == "defaults" || t.find(kDefaultsHost) != std::string_view::npos) return "defaults";
    for (const std::string_view known : {"conda-forge", "bioconda", "pytorch"}) {
        if (t.find(known) != std::string_view::npos) return std::string(known);
    }
    // For other channels the part after the last slash is the label, so "team/tools" gives
    // "tools". A text ending in a slash has nothing there and is returned whole.
    const auto slash = t.rfind('/');
    const auto last = slash == std::string_view::npos ? t : t.substr(slash + 1);
    return std::string(last.empty() ? t : last);
}

// Accepts decimal digits with at most one leading '+', which is removed because from_chars does
// not take it. "+42" gives 42; "", "-1", "1.5" and "12 KB" give 0.
std::uint64_t size_from_text(std::string_view size) {
    auto digits = text::trim(size);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number too large for 64 bits makes from_chars report an error, and the result is 0 rather
    // than a cut-off value.
    return error == std::errc() && end == digits.data() + digits.size() ? value : 0;
}

// Reads one record in a single pass. Malformed text, a root that is not an object, text after the
// root, or a record left without a usable name gives nullopt; a known field of the wrong type
// merely counts as absent or empty.
std::optional<CondaPackageInfo> parse_conda_meta_record(std::string_view json, std::string_view file_stem) {
    thread_local od::parser parser;
    // simdjson reads somewhat past the end of its input, so the text is copied into a buffer with
    // padding.
    const simdjson::padded_string padded(json);
    od::document document;
    od::object object;
    if (parser.iterate(padded).get(document) || document.get_object().get(object)) return std::nullopt;

    CondaPackageInfo package;
    std::optional<std::string> name;
    std::optional<std::string> channel;
    // The iteration runs forward only, so each value is read before the next field is fetched.
    // Keys may come in any order, which is why name and channel wait in optionals until the loop
    // is over.
    for (auto field : object) {
        std::string_view key;
        od::value value;
        if (field.unescaped_key().get(key) || field.value().get(value)) return std::nullopt;
        // A repeated key counts with its last value, as in a document that is read whole.
        if (key == "name") {
            name = field_text(value);
        } else if (key == "version") {
            package.version = field_text(value).value_or("");
        } else if (key == "build") {
            package.build = field_text(value).value_or("");
        } else if (key == "channel") {
            channel = field_text(value);
        } else if (key == "license") {
            package.license = field_text(value).value_or("");
        } else if (key == "size") {
            package.size_bytes = static_cast<double>(size_of(value));
        } else if (key == "url") {
            package.url = field_text(value).value_or("");
        } else if (key == "depends") {
            package.depends = string_array(value);
        }
        // Any other value, the installed files' list among them, is stepped over unread.
    }
    // Makes sense only after the loop has reached the closing brace. A record with further text
    // behind it is refused whole.
    if (!consumed(document)) return std::nullopt;

    // The stem stands in whole, version and build included, when the name is absent, blank or not
    // a scalar. It has to be valid UTF-8 because the JSON writer copies bytes from 0x80 up
    // unchanged.
    if (name) {
        package.name = std::move(*name);
    } else if (!file_stem.empty() && text::is_valid_utf8(file_stem)) {
        package.name = std::string(file_stem);
    } else {
        return std::nullopt;
    }
    package.channel = short_channel_name(channel.value_or(""));
    return package;
}

// Reads at most `max_bytes` under the given link rule. A refusal is logged here; other errors,
// such as a missing file, go to the caller without a log line, and the caller gets the error in
// both cases.
tl::expected<std::string, std::error_code> read_environment_file(const fs::path& file, platform::LastLink link,
                                                                 std::size_t max_bytes) {
    auto content = platform::read_outside_file(file, max_bytes, link);
    if (!content && platform::is_refusal(content.error())) {
        logs::warn(kDetectCondaLogTarget, "跳过文件 {}: {}", display(file), content.error().message());
    }
    return content;
}

std::optional<CondaPackageInfo> parse_conda_meta_package(const fs::path& file) {
    const auto content = read_environment_file(file, platform::LastLink::Refuse);
    if (!content) return std::nullopt;
    // The stem is a temporary that lives until this call returns, which is enough because the
    // parser copies it into the package.
    return parse_conda_meta_record(*content, file.stem().string());
}

// Walks the lines with one open draft. A header closes the draft before it and opens the next;
// command, '+' and '-' lines fill the open one. A header, "# cmd: conda create -n x python" and
// "+python-3.9" become revision 1 with action "create" and one spec.
std::vector<CondaHistoryTransaction> parse_history(std::string_view text) {
    std::vector<CondaHistoryTransaction> transactions;
    HistoryDraft draft;
    std::string_view rest = text;
    while (!rest.empty()) {
        // Without a newline the search gives npos, substr then takes all that is left, and the
        // rest becomes empty, so an unterminated last line still counts.
        const auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        line = text::trim(line);
        if (line.empty()) continue;
        // Six is the length of both marks together, which keeps size - 6 from wrapping below. "==>
        // d <==" has 9 characters, so 3 are taken from offset 3 and trimmed to "d".
        if (line.size() >= 6 && line.starts_with("==>") && line.ends_with("<==")) {
            // Has to precede the new date: finish clears the draft, and the date would otherwise
            // land in the previous transaction.
            finish(draft, transactions);
            draft.date = std::string(text::trim(line.substr(3, line.size() - 6)));
        } else if (line.starts_with("# cmd:")) {
            draft.raw_command = std::string(text::trim(line.substr(6)));
        } else if (line.starts_with('+')) {
            draft.added.push_back(spec_after(line, '+'));
        } else if (line.starts_with('-')) {
            draft.removed.push_back(spec_after(line, '-'));
        }
    }
    // No header follows the last transaction, so it is closed here.
    finish(draft, transactions);
    return transactions;
}

// Inverts the dependency lists: the first pass gathers, under each dependency's name, the packages
// that ask for it; the second hands each list to the package of that name. Dependencies with no
// package in the vector are dropped with the map.
void fill_required_by(std::vector<CondaPackageInfo>& packages) {
    std::map<std::string, std::vector<std::string>, std::less<>> dependents;
    for (const auto& package : packages) {
        for (const auto& depend : package.depends) {
            const auto name = dependency_name(depend);
            if (name.empty() || name == package.name) continue;
            // The map's transparent comparator lets the view be looked up as it is; a string is
            // built only for a new name.
            auto found = dependents.find(name);
            if (found == dependents.end())
                found = dependents.emplace(std::string(name), std::vector<std::string>{}).first;
            found->second.push_back(package.name);
        }
    }
    for (auto& package : packages) {
        const auto found = dependents.find(package.name);
        if (found == dependents.end()) continue;
        auto names = std::move(found->second);
        dependents.erase(found);
        // unique removes only neighbours, so the sort has to come first. Repeats arise when one
        // package names a dependency twice, as with "python >=3.8" and "python <4".
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        package.required_by = std::move(names);
    }
}

}  // namespace orbiquill::conda

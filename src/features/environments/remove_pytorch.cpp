/*
 * Finds PyTorch family packages by reading the JSON records in a prefix's conda-meta. Each record
 * yields one lower-case name, from its text or else from its file name, and the names are matched
 * against the fixed family list. Adding removals and checking for leftovers both start from that
 * same search. It reads the disk anew on each call, so the check must run after the removal has
 * ended.
 */
#include "features/environments/remove_pytorch.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "features/discovery/detect_conda_env.h"
#include "logs/log.h"
#include "platform/outside_file.h"
#include "util/text.h"

namespace orbiquill::cuda {
namespace {

bool is_blank_or_break(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() && is_blank_or_break(text[at])) ++at;
    return at;
}

// The first usable value of "name": the text up to the next quote that no backslash precedes.
std::optional<std::string> find_name_value(std::string_view text) {
    constexpr std::string_view kKey = "\"name\"";
    // This is a text scan, not a JSON parse: it takes the first "name" followed by a colon and a
    // quoted value. In "name" : "PyTorch" the blanks are passed over and the result is pytorch. A
    // "name" that is itself a value has no colon after it and is passed by.
    for (auto key = text.find(kKey); key != std::string_view::npos; key = text.find(kKey, key + 1)) {
        auto at = skip_blanks(text, key + kKey.size());
        if (at >= text.size() || text[at] != ':') continue;
        at = skip_blanks(text, at + 1);
        if (at >= text.size() || text[at] != '"') continue;
        auto end = at + 1;
        while (end < text.size() && !(text[end] == '"' && text[end - 1] != '\\')) ++end;
        const auto value = text.substr(at + 1, end - at - 1);
        // An empty value lets the scan go on to the next key, while one of blanks alone ends it
        // without a name.
        if (value.empty()) continue;
        if (text::is_blank(value)) return std::nullopt;
        return text::to_ascii_lower(text::trim(value));
    }
    return std::nullopt;
}

bool is_record_file(const fs::path& path) {
    return path.extension() == ".json";
}

std::set<std::string> recorded_names(const fs::path& conda_meta) {
    std::set<std::string> names;
    const auto entries = list_directory(conda_meta);
    // A folder that cannot be listed gives no names, just like one without records.
    if (!entries) return names;
    for (const auto& entry : *entries) {
        if (!is_record_file(entry)) continue;
        if (auto name = read_conda_record_name(entry)) names.insert(std::move(*name));
    }
    return names;
}

}  // namespace

std::optional<CondaRecordStem> split_conda_record_stem(std::string_view stem) {
    const auto last = stem.rfind('-');
    // A dash at position 0 leaves no name, and last - 1 below would wrap around.
    if (last == std::string_view::npos || last == 0) return std::nullopt;
    const auto middle = stem.rfind('-', last - 1);
    if (middle == std::string_view::npos) return std::nullopt;
    // For "pytorch-cuda-12.1-h0_1" the last two dashes enclose 12.1, so the name keeps its own
    // dash: pytorch-cuda, 12.1, h0_1.
    CondaRecordStem split{std::string(stem.substr(0, middle)), std::string(stem.substr(middle + 1, last - middle - 1)),
                          std::string(stem.substr(last + 1))};
    if (split.name.empty() || split.version.empty() || split.build.empty()) return std::nullopt;
    // The digit rule turns away names that merely contain two dashes: "my-own-notes" would
    // otherwise have the version "own".
    if (!text::is_ascii_digit(split.version.front())) return std::nullopt;
    return split;
}

std::optional<std::string> read_conda_record_name(const fs::path& record) {
    // Content that cannot be read, is not UTF-8 or has no usable name is no error; the file name
    // decides instead.
    if (const auto content =
            platform::read_outside_file(record, conda::kMaxEnvironmentFileBytes, platform::LastLink::Refuse);
        content && text::is_valid_utf8(*content)) {
        if (auto name = find_name_value(*content)) return name;
    }
    const auto stem = record.stem().string();
    if (!text::is_valid_utf8(stem)) return std::nullopt;
    const auto split = split_conda_record_stem(stem);
    if (!split) return std::nullopt;
    return text::to_ascii_lower(split->name);
}

std::vector<std::string> find_pytorch_conda_records(const fs::path& prefix) {
    const auto names = recorded_names(prefix / "conda-meta");
    std::vector<std::string> found;
    for (const auto family : PYTORCH_CONDA_FAMILY) {
        // The exact lookup works because the recorded names and the family list are both in lower
        // case.
        if (names.contains(std::string(family))) found.emplace_back(family);
    }
    return found;
}

bool has_conda_record(const fs::path& conda_meta, std::string_view name) {
    const auto wanted = text::to_ascii_lower(text::trim(name));
    if (wanted.empty()) return false;
    const auto entries = list_directory(conda_meta);
    if (!entries) return false;
    return std::ranges::any_of(*entries, [&](const fs::path& entry) {
        // A record without a name gives an empty optional, which never equals the wanted string.
        return is_record_file(entry) && read_conda_record_name(entry) == wanted;
    });
}

void add_pytorch_conda_removals(std::vector<std::string>& removals, const fs::path& prefix, bool wanted) {
    const auto found = find_pytorch_conda_records(prefix);
    if (found.empty()) return;
    // The wanted flag is only logged; it does not change what is added.
    logs::info(kRemovePytorchLogTarget, "PyTorch conda 残件卸载 prefix={} desired={} specs={}", display(prefix), wanted,
               text::debug_list(found));
    for (const auto& name : found) {
        // Names already in the list are not added again, so a repeated call with the same records
        // changes nothing.
        const bool listed = std::ranges::any_of(
            removals, [&](const std::string& removal) { return text::equals_ignore_ascii_case(removal, name); });
        if (!listed) removals.push_back(name);
    }
}

Result<> ensure_no_pytorch_conda_records(const fs::path& prefix) {
    const auto found = find_pytorch_conda_records(prefix);
    if (found.empty()) return {};
    return fail(AppError::conda(fmt::format("卸载 PyTorch 后仍残留: {}", fmt::join(found, ", "))));
}

}  // namespace orbiquill::cuda

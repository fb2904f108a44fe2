/*
 * Reads the part of YAML that exported manifests use, line by line, without a general YAML parser.
 * parse_env_manifest first looks for the recognition comment and its format, then feeds the lines
 * in file order to one ManifestReader. Keys set the reader's current section, and list items are
 * filed under that section, so a line's meaning depends on those before it. Indentation matters
 * mainly for telling where a pip block ends. A text without the marker, with an unknown format or
 * without dependencies is refused.
 */
#include "features/environments/env_manifest_reader.h"

#include <algorithm>
#include <set>

#include "features/environments/env_manifest.h"
#include "features/templates/comment_header.h"
#include "logs/log.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

using Kind = ManifestDependency::Kind;

// An item indented this far is a pip entry wherever its block was opened.
constexpr std::size_t kNestedIndentation = 3;

// The format that the recognition comment names; nothing when there is no such comment.
std::optional<std::string> export_format(const std::vector<std::string_view>& lines) {
    // The first marker comment decides; later ones are not looked at.
    for (const auto line : lines) {
        const auto comment = comment_text(line);
        if (!comment || !is_generated_by_marker(*comment)) continue;

        const auto lowered = text::to_ascii_lower(*comment);
        // All that follows the prefix is the format: "export-format=2 beta" gives "2 beta", which
        // parse_env_manifest then refuses.
        if (const auto format = text::strip_prefix(lowered, "generated-by: orbiquill export-format=")) {
            return std::string(text::trim(*format));
        }
        const auto format = marker_value(*comment, "export-format=").value_or("");
        // A marker that states no format is read as format 2.
        return std::string(format.empty() ? "2" : format);
    }
    return std::nullopt;
}

// The line without its comment and without the quotes around quoted stretches.
std::string line_content(std::string_view line) {
    std::string content;
    char open_quote = 0;
    for (const char c : line) {
        // A "#" outside quotes ends the content even in the middle of a word, which is why
        // breaks_plain_scalar has such text quoted on export. Inside quotes it is kept, as is the
        // other kind of quote.
        if (!open_quote && c == '#') break;
        if (!open_quote && (c == '"' || c == '\'')) {
            open_quote = c;
        } else if (open_quote && c == open_quote) {
            open_quote = 0;
        } else {
            content += c;
        }
    }
    return content;
}

// The value is a view into the line it was split from, so a KeyLine must not outlive that text.
struct KeyLine {
    std::string key;  // in lower case
    std::string_view value;
};

std::optional<KeyLine> split_key_line(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto key = text::trim(line.substr(0, colon));
    // A key with a slash or a space is no key here, which keeps prose with a colon from changing
    // the section. Only the first colon splits, so the value may contain more.
    if (key.empty() || key.starts_with('-') || text::contains_any(key, "/ ")) return std::nullopt;
    return KeyLine{text::to_ascii_lower(key), text::trim(line.substr(colon + 1))};
}

// These keys end a pip block when they stand unindented. "variables" is listed so that its block
// does not go on as pip entries, although its contents are not read.
bool is_top_level_key(std::string_view key) {
    return key == "name" || key == "prefix" || key == "channels" || key == "variables" || key == "dependencies";
}

// The items of "[a, b]" or "a, b".
std::vector<std::string_view> inline_list(std::string_view value) {
    if (value.starts_with('[') && value.ends_with(']')) value = value.substr(1, value.size() - 2);
    std::vector<std::string_view> items;
    for (const auto piece : text::split(value, ',')) {
        // Empty items are dropped, so "[]" and an empty value both give an empty list.
        if (const auto item = unquote_value(piece); !item.empty()) items.push_back(item);
    }
    return items;
}

class ManifestReader {
public:
    void read_line(std::string_view line) {
        ++line_number_;
        const auto content = line_content(line);
        const auto trimmed = text::trim(content);
        // Counts spaces only. It is npos just for lines that are empty or all spaces, which go to
        // read_comment and never use it.
        const auto indentation = content.find_first_not_of(' ');

        if (trimmed.empty()) {
            // Gets the raw line, because the content has already lost its comment. A comment that
            // follows other content on a line is not examined.
            read_comment(line);
        } else if (const auto item = text::strip_prefix(trimmed, "-")) {
            read_item(text::trim(*item), indentation);
        } else if (const auto key_line = split_key_line(trimmed)) {
            read_key(*key_line, indentation);
        }
    }

    ParsedEnvManifest take_manifest() { return std::move(manifest_); }

private:
    enum class Section { None, Channels, Dependencies, Pip };

    void read_comment(std::string_view line) {
        const auto hint = text::strip_prefix(comment_text(line).value_or(""), "source-platform:");
        if (hint && !text::is_blank(*hint)) manifest_.source_platform_hint = text::trim(*hint);
    }

    void read_key(const KeyLine& line, std::size_t indentation) {
        const auto& [key, value] = line;
        // With the threshold at 0 no item can be indented less, so items under an unknown
        // unindented key are still filed as pip entries, which the cleaning checks against its
        // whitelist. That lasts until a top-level key ends the block.
        if (section_ == Section::Pip && (indentation > 0 || !is_top_level_key(key))) {
            // The block goes on, but what is listed under an unknown key must not pass for conda packages.
            if (indentation == 0) pip_entry_indentation_ = 0;
            return;
        }

        if (key == "name") {
            manifest_.name = unquote_value(value);
            section_ = Section::None;
        } else if (key == "prefix") {
            manifest_.prefix_seen = true;
            section_ = Section::None;
        } else if (key == "channels") {
            for (const auto channel : inline_list(value)) add_channel(channel);
            // A value on the key's own line is the complete list, so the section closes at once;
            // without one, the items are expected on the lines below. "dependencies" works the
            // same way.
            section_ = value.empty() ? Section::Channels : Section::None;
        } else if (key == "dependencies") {
            for (const auto entry : inline_list(value)) add_dependency(Kind::Conda, entry);
            section_ = value.empty() ? Section::Dependencies : Section::None;
        } else if (key == "pip" && section_ == Section::Dependencies) {
            open_pip_block(indentation);
        } else if (indentation == 0) {
            section_ = Section::None;
        }
    }

    void read_item(std::string_view item, std::size_t indentation) {
        // After "- pip:" at column 2 the threshold is 3: an item at column 4 is a pip entry, and
        // one at column 2 belongs to the conda list again.
        if (section_ == Section::Pip && indentation < pip_entry_indentation_) section_ = Section::Dependencies;

        switch (section_) {
            case Section::None: logs::debug("import_env", "忽略未归类列表项 L{}: {}", line_number_, item); break;
            case Section::Channels: add_channel(item); break;
            case Section::Dependencies:
                if (item.starts_with("pip:")) {
                    open_pip_block(indentation + 1);
                } else if (!text::to_ascii_lower(item).starts_with("pip ")) {
                    add_dependency(Kind::Conda, unquote_value(item));
                }
                break;
            case Section::Pip:
                if (!item.empty() && item != "pip:") add_dependency(Kind::Pip, unquote_value(item));
                break;
        }
    }

    void open_pip_block(std::size_t entry_indentation) {
        manifest_.pip_section_seen = true;
        section_ = Section::Pip;
        // The cap helps deeply indented files: "- pip:" at column 6 would ask for 7, but items
        // from column 3 on are accepted. At column 0 the threshold is 1, so an unindented item
        // still leaves the block.
        pip_entry_indentation_ = std::min(entry_indentation, kNestedIndentation);
    }

    void add_channel(std::string_view channel) {
        auto name = normalize_channel(channel);
        // Compared after normalising, so one channel given by name and by address is kept once, at
        // its first place.
        if (!name.empty() && channels_seen_.insert(name).second) manifest_.channels.push_back(std::move(name));
    }

    void add_dependency(Kind kind, std::string_view entry) {
        // File order is kept, and the cleaning relies on it to let a later conda entry replace an
        // earlier one.
        manifest_.dependencies.push_back({kind, std::string(entry)});
    }

    ParsedEnvManifest manifest_;
    std::set<std::string> channels_seen_;
    Section section_ = Section::None;
    std::size_t pip_entry_indentation_ = 0;  // an item indented less belongs to the conda list again
    std::size_t line_number_ = 0;
};

}  // namespace

Result<ParsedEnvManifest> parse_env_manifest(std::string_view yaml) {
    const auto lines = text::split_lines(yaml);
    const auto format = export_format(lines);
    if (!format) {
        return fail(
            AppError::conda("仅支持导入由 Orbiquill 导出的环境清单（缺少 generated-by: Orbiquill 标识），"
                            "请先在本软件中导出 .yml 后再导入"));
    }
    if (format != "1" && format != "2") {
        return fail(AppError::conda(fmt::format(
            "不支持的 Orbiquill 导出格式版本 '{}'（当前支持 1 / 2），请使用匹配版本的软件重新导出", *format)));
    }

    ManifestReader reader;
    for (const auto line : lines) reader.read_line(line);
    auto manifest = reader.take_manifest();

    // Dependencies are enough: a missing name or channel list is left to the cleaning, which
    // supplies both. The two errors below only tell a text with nothing recognisable from one
    // whose dependency list is empty.
    if (!manifest.dependencies.empty()) return manifest;
    if (manifest.name.empty() && manifest.channels.empty()) {
        return fail(AppError::conda("无法解析 environment.yml：未找到 name / channels / dependencies"));
    }
    return fail(AppError::conda("environment.yml 中 dependencies 为空"));
}

}  // namespace orbiquill::conda

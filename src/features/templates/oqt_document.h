// The .oqt document, which carries one template between installations: a comment header, then a JSON body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/ui_language.h"
#include "error/app_error.h"
#include "identity.h"

namespace orbiquill::conda {

inline constexpr std::uint32_t kOqtFormat = 1;
inline constexpr std::string_view kOqtKind = "conda-template";
inline constexpr std::size_t kMaxTemplateNameChars = 64;
inline constexpr std::size_t kMaxTemplateDescriptionChars = 500;

struct OqtTemplateBody {
    std::string id;
    std::string name;
    std::string description;
    std::optional<config::LanguageTexts> names;
    std::optional<config::LanguageTexts> descriptions;
    std::string python_version;
    bool is_custom = false;
    std::vector<std::string> package_names;

    bool operator==(const OqtTemplateBody&) const = default;
};

struct OqtDocument {
    std::string generated_by{kProductName};
    std::uint32_t export_format = kOqtFormat;
    std::string kind{kOqtKind};
    std::string exported_at;
    OqtTemplateBody body;

    bool operator==(const OqtDocument&) const = default;
};

std::string write_oqt_text(const OqtDocument& document);

// Validates the document and returns it exactly as written. The caller removes a byte-order mark.
[[nodiscard]] Result<OqtDocument> parse_oqt_document(std::string_view oqt_text);

// Checks the product marker, the format and the kind.
[[nodiscard]] Result<> check_oqt_header(const OqtDocument& document);

// Major.minor, when that is a supported version.
[[nodiscard]] Result<std::string> normalize_template_python_version(std::string_view version);

// The usable entries, trimmed; when there are none, `fallback` in three languages.
config::LanguageTexts clean_template_language_map(const std::optional<config::LanguageTexts>& texts,
                                                  const std::string& fallback);

// The current Unix time in seconds.
std::string format_template_export_timestamp();

// Tabs and line ends do not count.
bool has_control_chars(std::string_view value);

}  // namespace orbiquill::conda

// Feeds arbitrary bytes to the package document reader and the two text normalisers, and checks what they let
// through: an accepted document is written again, reads back equal, holds no CR and ends in "}\n".
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "features/bundles/bundle_document.h"
#include "features/bundles/lab_text.h"
#include "features/bundles/oqn_text.h"
#include "logs/log.h"

// The logger is no part of this build.
void orbiquill::logs::write(Level, std::string_view, std::string_view) {}

namespace orbiquill::changing {
namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool has_cr(std::string_view text) {
    return text.find('\r') != std::string_view::npos;
}

// Each normaliser drops one byte-order mark, so only a text that does not start with another is its own normal form.
bool is_normal_form_of(std::string_view normalized, const auto& again) {
    return normalized.starts_with("\xEF\xBB\xBF") || again == normalized;
}

void check_document(std::string_view input) {
    const auto document = parse_bundle_document(input);
    if (!document) return;
    const auto written = write_bundle_document(*document);
    require(written.has_value());
    require(!has_cr(*written) && written->ends_with("}\n"));
    require(parse_bundle_document(*written) == document);
}

void check_normalisers(std::string_view input) {
    if (const auto text = normalize_oqn_text(input)) {
        require(!has_cr(*text) && text->find('\0') == std::string::npos);
        require(is_normal_form_of(*text, normalize_oqn_text(*text)));
        check_document(*text);
    }
    if (const auto text = synchronize::normalize_lab_text(input)) {
        require(!has_cr(*text));
        require(is_normal_form_of(*text, synchronize::normalize_lab_text(*text)));
    }
}

}  // namespace
}  // namespace orbiquill::changing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    orbiquill::changing::check_document(input);
    orbiquill::changing::check_normalisers(input);
    return 0;
}

// Feeds arbitrary bytes to the readers of "environment.yml" and .oqt, and checks what they let through.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "features/environments/env_manifest_cleaning.h"
#include "features/packages/package_name.h"
#include "features/templates/import_conda_template.h"
#include "features/templates/oqt_document.h"
#include "features/templates/oqt_input.h"
#include "logs/log.h"
#include "sandbox/env_name.h"

// The logger is no part of this build.
void orbiquill::logs::write(Level, std::string_view, std::string_view) {}

namespace orbiquill::conda {
namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// Whatever came in, the file for micromamba holds the cleaned channels and conda entries, and nothing else.
void check_manifest(std::string_view input) {
    const auto cleaned = read_env_manifest(input, std::nullopt);
    if (!cleaned) return;
    const auto& manifest = cleaned->manifest;
    require(sandbox::validate_import_env_name(manifest.name).has_value());

    const auto reread = parse_env_manifest(render_env_yaml(manifest, false));
    require(reread && !reread->pip_section_seen && !reread->prefix_seen);
    require(reread->name == manifest.name && reread->channels == manifest.channels);
    require(reread->dependencies.size() == manifest.conda_dependencies.size());
}

void check_template(std::string_view input) {
    const auto text = decode_oqt_file_bytes(input);
    if (!text) return;
    if (const auto document = parse_oqt_document(*text)) {
        require(parse_oqt_document(write_oqt_text(*document)) == document);
    }
    if (const auto preview = parse_and_clean_oqt(*text, std::nullopt, std::nullopt, std::nullopt)) {
        require(std::ranges::all_of(preview->package_names, is_valid_package_name));
    }
}

}  // namespace
}  // namespace orbiquill::conda

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    orbiquill::conda::check_manifest(input);
    orbiquill::conda::check_template(input);
    return 0;
}

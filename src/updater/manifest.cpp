/*
 * Maps the update manifest from JSON to its structs: the describe overloads name the fields for
 * the codec, and parse_manifest decodes the text to raw JSON first and that to a Manifest, so bad
 * syntax and a wrong shape fail with different messages.
 */
#include "updater/manifest.h"

#include "json/codec.h"

namespace orbiquill::updater {

void describe(json::RecordSchema<PlatformRelease>& schema) {
    schema.named("UpdatePlatformRelease", "orbiquill_lib::updater");
    schema.field("url", &PlatformRelease::url);
    schema.field("signature", &PlatformRelease::signature);
}

void describe(json::RecordSchema<Manifest>& schema) {
    schema.named("UpdateManifest", "orbiquill_lib::updater");
    schema.field("version", &Manifest::version);
    schema.field("notes", &Manifest::notes).defaulted();
    schema.field("pub_date", &Manifest::pub_date).defaulted();
    schema.field("platforms", &Manifest::platforms).defaulted();
}

Result<ParsedManifest> parse_manifest(std::string_view text) {
    auto raw = json::decode_text<Json>(text);
    if (!raw) return fail(AppError::other("更新清单不是 JSON: " + raw.error()));
    auto manifest = json::decode<Manifest>(*raw);
    if (!manifest) return fail(AppError::other("更新清单无效: " + manifest.error()));
    // `raw` is moved out only here, after the typed decode has read it.
    return ParsedManifest{std::move(*manifest), std::move(*raw)};
}

}  // namespace orbiquill::updater

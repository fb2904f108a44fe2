/*
 * Works out the update address and public key from the application's embedded JSON configuration.
 * The nested records follow its path from `plugins` to `updater`, and describe() tells the decoder
 * their fields. configured_update_source() decodes the text, then applies the overrides, and
 * returns an error if the JSON does not decode or names no endpoint.
 */
#include "updater/config.h"

#include "json/codec.h"
#include "overrides.h"
#include "platform/system.h"
#include "util/text.h"

namespace orbiquill::embedded {
std::string_view application_json();
}  // namespace orbiquill::embedded

namespace orbiquill::updater {
namespace {

struct Plugins {
    UpdaterConfig updater;
};

struct ApplicationFile {
    Plugins plugins;
};

void describe(json::RecordSchema<Plugins>& schema) {
    schema.named("UpdaterPlugins", "orbiquill_lib::updater");
    schema.field("updater", &Plugins::updater);
}

void describe(json::RecordSchema<ApplicationFile>& schema) {
    schema.named("UpdaterApplicationFile", "orbiquill_lib::updater");
    schema.field("plugins", &ApplicationFile::plugins);
}

}  // namespace

void describe(json::RecordSchema<UpdaterConfig>& schema) {
    schema.named("UpdaterConfig", "orbiquill_lib::updater");
    schema.field("endpoints", &UpdaterConfig::endpoints);
    schema.field("pubkey", &UpdaterConfig::pubkey);
}

Result<UpdateSource> configured_update_source() {
    auto file = json::decode_text<ApplicationFile>(embedded::application_json());
    if (!file) return fail(AppError::config("更新配置无效: " + file.error()));
    const auto& config = file->plugins.updater;
    if (config.endpoints.empty()) return fail(AppError::config("更新配置缺少 endpoints"));

    // Only the first endpoint is used, as the value that the variable may replace; front() relies
    // on the check for an empty list above.
    const overrides::Address endpoint{overrides::kUpdateManifestVariable, config.endpoints.front()};
    OQ_TRY_ASSIGN(auto address, endpoint.resolve());
    UpdateSource source{std::move(address), config.pubkey};
#ifdef ORBIQUILL_TEST_BUILD
    // An unset or blank variable leaves the configured key in place; otherwise surrounding white
    // space is cut off.
    if (auto key = platform::environment_variable("ORBIQUILL_UPDATE_PUBKEY"); key && !text::is_blank(*key))
        source.pubkey = std::string(text::trim(*key));
#endif
    return source;
}

}  // namespace orbiquill::updater

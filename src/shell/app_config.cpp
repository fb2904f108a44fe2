/*
 * Maps the JSON of the application's configuration to its records. A window has to give only its
 * label, since its other fields are marked as defaulted and have initial values in WindowConfig.
 */
#include "shell/app_config.h"

#include "json/codec.h"

namespace orbiquill::shell {

void describe(json::RecordSchema<WindowConfig>& schema) {
    using T = WindowConfig;
    schema.named("WindowConfig", "orbiquill_lib::shell");
    schema.field("label", &T::label);
    schema.field("url", &T::url).defaulted();
    schema.field("title", &T::title).defaulted();
    schema.field("width", &T::width).defaulted();
    schema.field("height", &T::height).defaulted();
    // The JSON keys are in camel case, unlike the members, so renaming a member leaves the
    // configuration's format alone.
    schema.field("minWidth", &T::min_width).defaulted();
    schema.field("minHeight", &T::min_height).defaulted();
    schema.field("center", &T::center).defaulted();
    schema.field("resizable", &T::resizable).defaulted();
    schema.field("decorations", &T::decorations).defaulted();
    schema.field("visible", &T::visible).defaulted();
    schema.field("focus", &T::focus).defaulted();
}

void describe(json::RecordSchema<PluginConfig>& schema) {
    schema.named("PluginConfig", "orbiquill_lib::shell");
    // Not marked as defaulted, unlike most window fields, so the updater's section is expected to
    // be present.
    schema.field("updater", &PluginConfig::updater);
}

void describe(json::RecordSchema<AppConfig>& schema) {
    schema.named("AppConfig", "orbiquill_lib::shell");
    schema.field("windows", &AppConfig::windows);
    schema.field("plugins", &AppConfig::plugins);
}

}  // namespace orbiquill::shell

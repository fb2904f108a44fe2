/*
 * Builds the shell's context from the embedded JSON documents and the asset table. Each result is
 * used without a further check, which relies on fail_to_start not returning.
 */
#include "shell/context.h"

#include "json/codec.h"
#include "logs/crash.h"

namespace orbiquill::embedded {
std::string_view application_json();
std::string_view capability_json();
std::string_view default_permissions_json();
}  // namespace orbiquill::embedded

namespace orbiquill::shell {

Context build_generated_context(AssetTable assets) {
    auto config = json::decode_text<AppConfig>(embedded::application_json());
    if (!config) fail_to_start("invalid application configuration: " + config.error());
    auto access = AccessTable::resolve(embedded::capability_json(), embedded::default_permissions_json());
    if (!access) fail_to_start("invalid capability: " + access.error());
    // The table is a span, so the files behind it must outlive the use of the context.
    return {std::move(*config), std::move(*access), assets};
}

void fail_to_start(std::string_view reason, std::source_location where) {
    logs::panic("Orbiquill 运行时遭遇致命错误，未能成功启动。: " + std::string(reason), where);
}

}  // namespace orbiquill::shell

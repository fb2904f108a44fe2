/*
 * Works out from two JSON documents which shell operations and addresses are open to a page, and
 * then answers for single requests. The permissions are flattened once into full command names,
 * window patterns and address patterns, so the later questions are mere lookups. A permission that
 * cannot be resolved fails the whole table instead of leaving a smaller one.
 */
#include "shell/access_table.h"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <map>

#include "error/app_error.h"
#include "json/codec.h"

namespace orbiquill::shell {
namespace {

constexpr std::string_view kOperationPrefix = "plugin:";
constexpr std::string_view kAllowPrefix = "allow-";

struct Capability {
    std::vector<std::string> windows;
    std::map<std::string, std::vector<std::string>> permissions;  // by module
};

void describe(json::RecordSchema<Capability>& schema) {
    schema.named("Capability", "orbiquill_lib::shell");
    schema.field("windows", &Capability::windows);
    schema.field("permissions", &Capability::permissions);
}

struct Permission {
    std::vector<std::string> commands;
    std::vector<std::string> urls;
};

void describe(json::RecordSchema<Permission>& schema) {
    schema.named("Permission", "orbiquill_lib::shell");
    schema.field("commands", &Permission::commands);
    // A permission that omits its addresses opens none.
    schema.field("urls", &Permission::urls).defaulted();
}

using DefaultPermissions = std::map<std::string, Permission>;

// The module must appear in the defaults even for an "allow-" name. The command after that prefix
// is not checked: "allow-set-title" gives "set_title", and a misspelt one resolves too but matches
// no real command.
platform::Outcome<Permission> find_permission(const DefaultPermissions& defaults, const std::string& module,
                                              const std::string& name) {
    if (const auto found = defaults.find(module); found != defaults.end()) {
        if (name == "default") return found->second;
        if (name.starts_with(kAllowPrefix)) {
            auto command = name.substr(kAllowPrefix.size());
            std::ranges::replace(command, '-', '_');
            return Permission{.commands = {std::move(command)}};
        }
    }
    return tl::unexpected(fmt::format("unknown permission {}:{}", module, name));
}

// The patterns are globs: "main*" matches "main-2", and a "*" also runs across slashes in an
// address. An empty list matches nothing.
bool matches_any(const std::vector<std::string>& patterns, const std::string& text) {
    return std::ranges::any_of(patterns, [&text](const std::string& pattern) {
        return g_pattern_match_simple(pattern.c_str(), text.c_str());
    });
}

}  // namespace

bool is_shell_operation(std::string_view command) {
    return command.starts_with(kOperationPrefix);
}

platform::Outcome<AccessTable> AccessTable::resolve(std::string_view capability, std::string_view default_permissions) {
    OQ_TRY_ASSIGN(auto granted, json::decode_text<Capability>(capability));
    OQ_TRY_ASSIGN(const auto defaults, json::decode_text<DefaultPermissions>(default_permissions));

    AccessTable table;
    table.window_patterns_ = std::move(granted.windows);
    for (const auto& [module, names] : granted.permissions) {
        for (const auto& name : names) {
            OQ_TRY_ASSIGN(const auto permission, find_permission(defaults, module, name));
            for (const auto& command : permission.commands) {
                // The key has the same form as an incoming command, so admits can look it up
                // without taking it apart.
                table.commands_.insert(fmt::format("{}{}|{}", kOperationPrefix, module, command));
            }
            std::ranges::copy(permission.urls, std::back_inserter(table.url_patterns_));
        }
    }
    return table;
}

bool AccessTable::admits(std::string_view command, const std::string& window_label, Origin origin) const {
    if (origin != Origin::Local) return false;
    // A shell operation needs both a granted command and a matching window label. The window
    // patterns apply to the table as a whole, not to single modules.
    return !is_shell_operation(command) || (commands_.contains(command) && matches_any(window_patterns_, window_label));
}

bool AccessTable::admits_url(const std::string& url) const {
    return matches_any(url_patterns_, url);
}

}  // namespace orbiquill::shell

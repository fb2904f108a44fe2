// The whole schema, as the steps that build it. A released step never changes: a change is a new step.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orbiquill::db {

inline constexpr std::int32_t kSchemaVersion = 4;

struct Migration {
    std::int32_t version;
    std::string name;
    std::string sql;
};

// Versions 1 to kSchemaVersion, in order.
std::span<const Migration> schema_migrations();

// The collation under which SQLite compares volume names the way this platform does.
std::string_view volume_name_collation();

}  // namespace orbiquill::db

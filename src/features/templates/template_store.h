// The table conda_templates: the user's own environment templates. Their ids are matched in any letter case.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "features/templates/stored_template.h"

namespace orbiquill::db {

// Those that are not archived, oldest first. A damaged package list or text map reads as none.
[[nodiscard]] Result<std::vector<conda::StoredCustomTemplate>> list_template_rows(Connection& connection);

// Both trim the id, name, description and Python version, and refuse a template that is incomplete or too long.
[[nodiscard]] Result<> insert_template_row(Connection& connection, const conda::StoredCustomTemplate& custom,
                                           std::uint32_t package_count, double total_size_mb);
// False when no listed template has that id.
[[nodiscard]] Result<bool> update_template_row(Connection& connection, const conda::StoredCustomTemplate& custom,
                                               std::uint32_t package_count, double total_size_mb);

// Whether any row, archived or not, has that id in any letter case.
[[nodiscard]] Result<bool> template_id_taken(Connection& connection, std::string_view template_id);

// Removes the row for good, even an archived one. False when there is none.
[[nodiscard]] Result<bool> delete_template_row(Connection& connection, std::string_view template_id);

}  // namespace orbiquill::db

/*
 * Reads and writes custom templates as rows of conda_templates, with package names and language
 * maps kept as JSON text in their columns. Insert and update differ only in their SQL and error
 * prefix: both run through write_template, which trims and checks the record and binds the
 * parameters. Listing uses the view of active templates, while the id lookup and the delete
 * address the table directly. Trimming ids on each path lets a padded id find its row.
 */
#include "features/templates/template_store.h"

#include <fmt/format.h>

#include "db/columns.h"
#include "runtime/clock.h"
#include "util/text.h"

namespace orbiquill::db {
namespace {

using conda::StoredCustomTemplate;
using TextMap = std::map<std::string, std::string>;

// The limits of the table's checks, tested beforehand for the sake of a message that names the field.
constexpr std::size_t kMaxNameChars = 64;
constexpr std::size_t kMaxDescriptionChars = 500;

// Compares the exact text, so "3.9" and a full version such as "3.12.1" are both refused.
bool is_storable_python(std::string_view version) {
    return version == "3.10" || version == "3.11" || version == "3.12";
}

// The column order has to match the order in which read_template takes the values. Sorting by id
// as well settles the order of rows created in the same millisecond.
constexpr std::string_view kSelectTemplates = R"sql(
SELECT template_id, name, description, python_version, package_names_json, names_i18n_json, descriptions_i18n_json
FROM v_conda_templates_active
WHERE is_custom = 1
ORDER BY created_at_ms, id)sql";

// Both ways of writing a template take the same ten parameters.
struct TemplateWrite {
    // Opens the message of each refusal, telling a failed insert from a failed update.
    std::string_view refusal;
    std::string_view sql;
};

// ?10 is used twice, so a new row starts with equal creation and update times.
constexpr TemplateWrite kInsert{"落盘失败", R"sql(
INSERT INTO conda_templates (
    template_id, name, description, python_version, package_names_json, names_i18n_json, descriptions_i18n_json,
    package_count, total_size_mb, is_custom, created_at_ms, updated_at_ms)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 1, ?10, ?10))sql"};

// The conditions leave archived rows and those that are not custom untouched; such an id changes 0
// rows. created_at_ms is not set, so an edited template keeps its place in the list.
constexpr TemplateWrite kUpdate{"更新失败", R"sql(
UPDATE conda_templates SET
    name = ?2, description = ?3, python_version = ?4, package_names_json = ?5, names_i18n_json = ?6,
    descriptions_i18n_json = ?7, package_count = ?8, total_size_mb = ?9, updated_at_ms = ?10
WHERE template_id = ?1 AND is_custom = 1 AND archived_at_ms IS NULL)sql"};

// An empty map is stored like an absent one, as no value, and therefore reads back as absent.
std::optional<std::string> to_map_column(const std::optional<TextMap>& texts) {
    if (!texts || texts->empty()) return std::nullopt;
    return to_json_column(*texts);
}

std::optional<TextMap> from_map_column(const std::optional<std::string>& column) {
    return column ? from_json_column<TextMap>(text::trim(*column)) : std::nullopt;
}

Result<StoredCustomTemplate> read_template(const Row& row) {
    StoredCustomTemplate custom;
    std::string packages;
    std::optional<std::string> names;
    std::optional<std::string> descriptions;
    OQ_TRY(row.read(custom.id, custom.name, custom.description, custom.python_version, packages, names, descriptions));
    // A package list that does not decode leaves package_names empty without failing the row, so
    // one damaged entry does not keep the other templates from being listed.
    if (auto list = from_json_column<std::vector<std::string>>(packages)) custom.package_names = std::move(*list);
    custom.names = from_map_column(names);
    custom.descriptions = from_map_column(descriptions);
    return custom;
}

// Returns the number of rows changed.
Result<std::size_t> write_template(Connection& connection, const TemplateWrite& write,
                                   const StoredCustomTemplate& custom, std::uint32_t package_count,
                                   double total_size_mb) {
    const auto refuse = [&](std::string_view reason) {
        return fail(AppError::database(fmt::format("{}：{}", write.refusal, reason)));
    };
    // These are views into `custom`, which has to outlive the execute call below. The trimmed
    // forms are both what is checked and what is stored.
    const auto id = text::trim(custom.id);
    const auto name = text::trim(custom.name);
    const auto description = text::trim(custom.description);
    const auto python_version = text::trim(custom.python_version);
    if (id.empty()) return refuse("template_id 为空");
    if (name.empty() || text::char_count(name) > kMaxNameChars) return refuse("name 无效");
    if (description.empty() || text::char_count(description) > kMaxDescriptionChars) return refuse("description 无效");
    if (!is_storable_python(python_version)) return refuse("python_version 无效");
    if (custom.package_names.empty()) return refuse("package_names 为空");

    // The values are listed in the order ?1 to ?10 that both statements share; adding a column
    // means changing this list and both SQL texts together.
    return connection.execute(write.sql,
                              {id, name, description, python_version, to_json_column(custom.package_names),
                               to_map_column(custom.names), to_map_column(custom.descriptions), package_count,
                               non_negative_or_zero(total_size_mb), current_clock().unix_millis()});
}

}  // namespace

Result<std::vector<StoredCustomTemplate>> list_template_rows(Connection& connection) {
    return connection.query(kSelectTemplates, {}, read_template);
}

Result<> insert_template_row(Connection& connection, const StoredCustomTemplate& custom, std::uint32_t package_count,
                             double total_size_mb) {
    OQ_TRY(write_template(connection, kInsert, custom, package_count, total_size_mb));
    return {};
}

Result<bool> update_template_row(Connection& connection, const StoredCustomTemplate& custom,
                                 std::uint32_t package_count, double total_size_mb) {
    OQ_TRY_ASSIGN(const auto changed, write_template(connection, kUpdate, custom, package_count, total_size_mb));
    // The id is matched exactly once at most or not at all by callers' reckoning, so just the
    // difference between none and some is passed on.
    return changed > 0;
}

Result<bool> template_id_taken(Connection& connection, std::string_view template_id) {
    // Has no filter on archived or custom rows, so an id that an archived template still holds
    // counts as taken.
    OQ_TRY_ASSIGN(const auto counts, connection.query("SELECT count(*) FROM conda_templates WHERE template_id = ?1",
                                                      {text::trim(template_id)}, read_value<std::int64_t>));
    return !counts.empty() && counts.front() > 0;
}

Result<bool> delete_template_row(Connection& connection, std::string_view template_id) {
    // A blank id is answered like an unknown one, with false and no error, and without running a
    // statement.
    if (text::is_blank(template_id)) return false;
    OQ_TRY_ASSIGN(const auto deleted,
                  connection.execute("DELETE FROM conda_templates WHERE template_id = ?1", {text::trim(template_id)}));
    return deleted > 0;
}

}  // namespace orbiquill::db

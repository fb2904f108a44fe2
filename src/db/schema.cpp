/*
 * Supplies the SQL that migrate() runs, as four numbered steps: gee_tasks, conda_templates, the
 * rebuild of that table, and the two scan cache tables. The literals are joined or formatted into
 * strings once, on the first call of schema_migrations(). A new file goes through the same steps
 * as an old one, so it too gets the first templates table before the rebuild replaces it. Rules on
 * values sit in the tables as CHECK constraints, so SQLite refuses a row that breaks one.
 */
#include "db/schema.h"

#include <fmt/format.h>

#include <array>

#include "platform/path_case.h"

namespace orbiquill::db {
namespace {

// project_id ignores ASCII case, in the unique constraint too: 'Demo' and 'demo' with the same
// operation_id are one task. json_valid stands before json_type because json_type raises an error
// on malformed text. The two order checks allow equality, so a first insert can use one time for
// all three columns. SQLite uses a partial index only when a query's WHERE implies the index's
// own, so the three open states have to match in idx_gee_tasks_active_open, the view and any query
// meant to use that index.
constexpr char kGeeTasks[] = R"sql(
CREATE TABLE IF NOT EXISTS gee_tasks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id TEXT NOT NULL COLLATE NOCASE,
    operation_id TEXT NOT NULL,
    name TEXT NOT NULL,
    description TEXT,
    task_type TEXT,
    state TEXT NOT NULL
        CHECK (state IN ('PENDING', 'RUNNING', 'CANCELLING', 'SUCCEEDED', 'FAILED', 'CANCELLED', 'UNKNOWN')),
    state_raw TEXT NOT NULL,
    progress REAL NOT NULL DEFAULT 0 CHECK (progress >= 0.0 AND progress <= 1.0),
    done INTEGER NOT NULL DEFAULT 0 CHECK (done IN (0, 1)),
    create_time TEXT,
    update_time TEXT,
    start_time TEXT,
    end_time TEXT,
    batch_eecu_usage_seconds REAL CHECK (batch_eecu_usage_seconds IS NULL OR batch_eecu_usage_seconds >= 0.0),
    destination_uris_json TEXT NOT NULL DEFAULT '[]'
        CHECK (json_valid(destination_uris_json) AND json_type(destination_uris_json) = 'array'),
    error_code INTEGER,
    error_message TEXT,
    account TEXT,
    first_seen_at_ms INTEGER NOT NULL,
    last_seen_at_ms INTEGER NOT NULL,
    last_synced_at_ms INTEGER NOT NULL,
    archived_at_ms INTEGER,
    raw_payload_json TEXT
        CHECK (raw_payload_json IS NULL OR (json_valid(raw_payload_json) AND json_type(raw_payload_json) = 'object')),
    CONSTRAINT gee_tasks_project_operation_uq UNIQUE (project_id, operation_id),
    CONSTRAINT gee_tasks_seen_order_ck CHECK (last_seen_at_ms >= first_seen_at_ms),
    CONSTRAINT gee_tasks_sync_order_ck CHECK (last_synced_at_ms >= first_seen_at_ms)
);
CREATE INDEX IF NOT EXISTS idx_gee_tasks_project_state ON gee_tasks (project_id, state);
CREATE INDEX IF NOT EXISTS idx_gee_tasks_project_create_time ON gee_tasks (project_id, create_time DESC);
CREATE INDEX IF NOT EXISTS idx_gee_tasks_active_open ON gee_tasks (project_id, last_seen_at_ms DESC)
    WHERE archived_at_ms IS NULL AND state IN ('PENDING', 'RUNNING', 'CANCELLING');
CREATE INDEX IF NOT EXISTS idx_gee_tasks_failed ON gee_tasks (project_id, last_synced_at_ms DESC)
    WHERE state = 'FAILED' AND archived_at_ms IS NULL;
CREATE VIEW IF NOT EXISTS v_gee_tasks_active AS
    SELECT * FROM gee_tasks WHERE archived_at_ms IS NULL AND state IN ('PENDING', 'RUNNING', 'CANCELLING');
)sql";

// The length limits count characters, not bytes, and include blanks around the text, while a text
// of spaces alone is refused. A name of 10 characters passes and one of 11 fails, until step 3
// raises the limits to 64 and 500. python_version is text: as a number, 3.10 would equal 3.1. The
// unique template_id ignores ASCII case and covers archived rows as well, so an archived
// template's id cannot be inserted a second time.
constexpr char kFirstTemplatesTable[] = R"sql(
CREATE TABLE IF NOT EXISTS conda_templates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    template_id TEXT NOT NULL COLLATE NOCASE,
    name TEXT NOT NULL,
    description TEXT NOT NULL,
    python_version TEXT NOT NULL CHECK (python_version IN ('3.10', '3.11', '3.12')),
    package_names_json TEXT NOT NULL DEFAULT '[]'
        CHECK (json_valid(package_names_json) AND json_type(package_names_json) = 'array'),
    package_count INTEGER NOT NULL DEFAULT 0 CHECK (package_count >= 0),
    total_size_mb REAL NOT NULL DEFAULT 0 CHECK (total_size_mb >= 0.0),
    is_custom INTEGER NOT NULL DEFAULT 1 CHECK (is_custom IN (0, 1)),
    created_at_ms INTEGER NOT NULL,
    updated_at_ms INTEGER NOT NULL,
    archived_at_ms INTEGER,
    CONSTRAINT conda_templates_template_id_uq UNIQUE (template_id),
    CONSTRAINT conda_templates_name_len_ck CHECK (length(trim(name)) > 0 AND length(name) <= 10),
    CONSTRAINT conda_templates_desc_len_ck CHECK (length(trim(description)) > 0 AND length(description) <= 50),
    CONSTRAINT conda_templates_time_ck CHECK (updated_at_ms >= created_at_ms)
);
)sql";

// SQLite cannot alter a check, so the longer texts take a new table.
constexpr char kRebuildTemplatesTable[] = R"sql(
CREATE TABLE conda_templates_v3 (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    template_id TEXT NOT NULL COLLATE NOCASE,
    name TEXT NOT NULL,
    description TEXT NOT NULL,
    python_version TEXT NOT NULL CHECK (python_version IN ('3.10', '3.11', '3.12')),
    package_names_json TEXT NOT NULL DEFAULT '[]'
        CHECK (json_valid(package_names_json) AND json_type(package_names_json) = 'array'),
    names_i18n_json TEXT
        CHECK (names_i18n_json IS NULL OR (json_valid(names_i18n_json) AND json_type(names_i18n_json) = 'object')),
    descriptions_i18n_json TEXT
        CHECK (descriptions_i18n_json IS NULL
            OR (json_valid(descriptions_i18n_json) AND json_type(descriptions_i18n_json) = 'object')),
    package_count INTEGER NOT NULL DEFAULT 0 CHECK (package_count >= 0),
    total_size_mb REAL NOT NULL DEFAULT 0 CHECK (total_size_mb >= 0.0),
    is_custom INTEGER NOT NULL DEFAULT 1 CHECK (is_custom IN (0, 1)),
    created_at_ms INTEGER NOT NULL,
    updated_at_ms INTEGER NOT NULL,
    archived_at_ms INTEGER,
    CONSTRAINT conda_templates_v3_template_id_uq UNIQUE (template_id),
    CONSTRAINT conda_templates_v3_name_len_ck CHECK (length(trim(name)) > 0 AND length(name) <= 64),
    CONSTRAINT conda_templates_v3_desc_len_ck CHECK (length(trim(description)) > 0 AND length(description) <= 500),
    CONSTRAINT conda_templates_v3_time_ck CHECK (updated_at_ms >= created_at_ms)
);
INSERT INTO conda_templates_v3 (
    id, template_id, name, description, python_version, package_names_json,
    package_count, total_size_mb, is_custom, created_at_ms, updated_at_ms, archived_at_ms)
SELECT
    id, template_id, name, description, python_version, package_names_json,
    package_count, total_size_mb, is_custom, created_at_ms, updated_at_ms, archived_at_ms
FROM conda_templates;
DROP VIEW IF EXISTS v_conda_templates_active;
DROP TABLE conda_templates;
ALTER TABLE conda_templates_v3 RENAME TO conda_templates;
)sql";

// Shared by steps 2 and 3. Dropping a table in SQLite drops its indexes, and step 3 also drops the
// view, so both are made again once the rebuilt table has the old name. The indexes hold only rows
// that are not archived, so a query needs archived_at_ms IS NULL to use them. The name index also
// needs a NOCASE comparison or sort, since the column itself is BINARY.
constexpr char kTemplatesIndexesAndView[] = R"sql(
CREATE INDEX IF NOT EXISTS idx_conda_templates_active_created ON conda_templates (created_at_ms DESC)
    WHERE archived_at_ms IS NULL;
CREATE INDEX IF NOT EXISTS idx_conda_templates_name ON conda_templates (name COLLATE NOCASE)
    WHERE archived_at_ms IS NULL;
CREATE VIEW IF NOT EXISTS v_conda_templates_active AS SELECT * FROM conda_templates WHERE archived_at_ms IS NULL;
)sql";

// detail_json has no check: damage to it costs one environment a new scan, not the whole volume.
constexpr char kScanCache[] = R"sql(
CREATE TABLE IF NOT EXISTS conda_scan_volumes (
    volume_name TEXT PRIMARY KEY COLLATE {},
    mount_paths_json TEXT NOT NULL CHECK (json_valid(mount_paths_json) AND json_type(mount_paths_json) = 'array'),
    is_exe INTEGER NOT NULL CHECK (is_exe IN (0, 1)),
    roots_json TEXT NOT NULL CHECK (json_valid(roots_json) AND json_type(roots_json) = 'array'),
    scanner_revision INTEGER NOT NULL CHECK (scanner_revision >= 0),
    scanned_at_ms INTEGER NOT NULL CHECK (scanned_at_ms > 0)
);
CREATE TABLE IF NOT EXISTS conda_env_cache (
    prefix TEXT PRIMARY KEY,
    volume_name TEXT NOT NULL,
    installation_root TEXT NOT NULL,
    conda_version TEXT NOT NULL,
    on_removable INTEGER NOT NULL CHECK (on_removable IN (0, 1)),
    name TEXT NOT NULL,
    python_path TEXT NOT NULL,
    python_version TEXT NOT NULL,
    package_count INTEGER NOT NULL CHECK (package_count >= 0),
    location_kind TEXT NOT NULL,
    is_base INTEGER NOT NULL CHECK (is_base IN (0, 1)),
    disk_usage_bytes REAL NOT NULL CHECK (disk_usage_bytes >= 0.0),
    created_at TEXT NOT NULL,
    last_used_at TEXT NOT NULL,
    meta_file_count INTEGER NOT NULL CHECK (meta_file_count >= 0),
    meta_mtime_ms INTEGER NOT NULL CHECK (meta_mtime_ms >= 0),
    history_len INTEGER NOT NULL CHECK (history_len >= -1),
    history_hash TEXT NOT NULL,
    pip_dist_count INTEGER NOT NULL CHECK (pip_dist_count >= 0),
    pip_mtime_ms INTEGER NOT NULL CHECK (pip_mtime_ms >= 0),
    detail_json TEXT,
    scanner_revision INTEGER NOT NULL CHECK (scanner_revision >= 0),
    cached_at_ms INTEGER NOT NULL CHECK (cached_at_ms > 0)
);
CREATE INDEX IF NOT EXISTS idx_conda_env_cache_volume ON conda_env_cache (volume_name);
)sql";

}  // namespace

// The array is static, so the returned span stays valid after the call. Its size is tied to
// kSchemaVersion: raising that to 5 without a fifth entry leaves one with version 0 and an empty
// name, which migrate() refuses. kScanCache passes through fmt::format, so a literal brace in its
// SQL would have to be doubled.
std::span<const Migration> schema_migrations() {
    static const std::array<Migration, kSchemaVersion> migrations{{
        {1, "init_gee_tasks", kGeeTasks},
        {2, "init_conda_templates", std::string(kFirstTemplatesTable) + kTemplatesIndexesAndView},
        {3, "conda_templates_i18n_and_longer_text", std::string(kRebuildTemplatesTable) + kTemplatesIndexesAndView},
        {4, "init_conda_scan_cache", fmt::format(kScanCache, volume_name_collation())},
    }};
    return migrations;
}

// The choice is written into conda_scan_volumes when step 4 runs and stays with the file. Under
// NOCASE 'Data' and 'data' are one volume row, under BINARY two; NOCASE folds ASCII letters only,
// so 'É' and 'é' stay apart. conda_env_cache.volume_name declares no collation, so SQL that
// compares it with a value is BINARY unless it names another.
std::string_view volume_name_collation() {
    return platform::native_path_case() == platform::PathCase::Folded ? "NOCASE" : "BINARY";
}

}  // namespace orbiquill::db

// An application with two volumes (the system volume, whose sandbox is the data root, and a stick), a private
// environment and a custom template in the data root, and a task row, for the tests of both package exports.
#pragma once

#include "db/state.h"
#include "features/templates/template_editing.h"
#include "support/app_fixture.h"
#include "support/conda_prefix.h"
#include "support/database.h"
#include "support/volume_fixture.h"

namespace orbiquill::test {

// Derived tests find the application already running when their body begins. They then add only
// the rows and folders they need through the helpers below.
class PackageTest : public AppTest {
protected:
    PackageTest() {
        volumes.block_device(254, 0, "devices/pci0000:00/0000:00:02.0/virtio1/block/vda");
        volumes.block_device(8, 17, "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/block/sdb/sdb1");
        volumes.mount({.major = 254, .minor = 0, .mount_path = "/", .fs_type = "ext4", .source = "/dev/vda"});
        volumes.mount({.major = 8, .minor = 17, .mount_path = stick, .fs_type = "vfat", .source = "/dev/sdb1"});
        // The id file must be in place before start(), as must the mounts, so that the application
        // never sees a half-built machine.
        put_file(machine_id_file, "0123abcdef\n");
        start();
    }

    // Each record carries the spec the user asked for beside the exact version, for example
    // numpy>=1.26 against 1.26.4, so a test can tell the two apart.
    static void environment(const fs::path& prefix) {
        CondaPrefix(prefix)
            .record(conda_record("python", "3.11.9", "h0", {}, {{"requested_spec", "python=3.11"}}))
            .record(conda_record("numpy", "1.26.4", "py311", {}, {{"requested_spec", "numpy>=1.26"}}));
    }

    void custom_template(const std::string& name) {
        // The created template is dropped, but value() throws if the creation failed, so a bad
        // setup can't pass unnoticed.
        std::ignore = app.state<db::DbState>().with_connection([&name](db::Connection& connection) {
            return conda::create_conda_template(connection, {.name = name,
                                                             .description = "For the lab",
                                                             .python_version = "3.11",
                                                             .package_names = {"numpy", "gdal"}})
                .value();
        });
    }

    // Writes straight to the database file with SQL. The times satisfy first seen 10 <= last seen
    // 20, and the row is a finished one with progress 1.
    void task_row() const {
        run_sql(home.database_file(),
                "INSERT INTO gee_tasks (project_id, operation_id, name, state, state_raw, progress, done, "
                "destination_uris_json, first_seen_at_ms, last_seen_at_ms, last_synced_at_ms) VALUES ('p-1', 'o1', "
                "'projects/p-1/operations/o1', 'SUCCEEDED', 'SUCCEEDED', 1, 1, '[]', 10, 20, 20)");
    }

    // The order of these members matters: stick is made by volumes, and machine_id takes its value
    // from machine_id_file. They are all built before the constructor's body, which uses them.
    VolumeFixture volumes;
    const fs::path stick = volumes.folder("media/u/USB");
    const fs::path machine_id_file = home.path() / "machine-id";
    ScopedEnv machine_id{"ORBIQUILL_MACHINE_ID_FILE", machine_id_file.string()};
    const fs::path downloads = home.path() / "Downloads";
};

}  // namespace orbiquill::test

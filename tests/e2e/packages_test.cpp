/*
 * Takes the two kinds of package, .oqn for moving to another machine and .oqs for sharing within a
 * lab, through export, reading and import with a real host process. The fixture fixes the machine
 * id and the root volume, so headers and ids in the packages can be compared exactly. The first
 * test exports from one home and previews the result in an empty one, which must stay unchanged.
 * The second exports, serves the file over loopback, clears the home and syncs it back, and each
 * sync there relies on what the earlier one left.
 */
#include <fstream>
#include <set>

#include "sandbox/locations.h"
#include "support/conda_prefix.h"
#include "support/database.h"
#include "support/headless.h"
#include "support/loopback_server.h"
#include "support/standins.h"
#include "support/volume_fixture.h"

namespace orbiquill::test {
namespace {

using namespace testing;

// SHA-256 of "orbiquill:0123abcdef", worked out beforehand.
constexpr std::string_view kMachineId = "m_d0f615343f8f2f5423e27f3e2fdfb54c8449d2c08bd8761f0e9f41309683fbe3";

// Every file below the folder but the logs, with its content.
std::map<std::string, std::string> files_in(const fs::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto path = entry.path().string();
        // The filter works on the whole path, so files in any folder named logs are skipped.
        // Folders are not recorded, so a new empty one would go unnoticed. Being a sorted map, two
        // results compare equal whatever order the directory was walked in.
        if (entry.is_regular_file() && path.find("/logs/") == std::string::npos) found[path] = file_content(path);
    }
    return found;
}

class PackagesTest : public Test {
protected:
    PackagesTest() {
        // The constructor body runs after all members are set up, so the variable already names
        // this file by the time it is written. The line end is not part of the text hashed for
        // kMachineId.
        put_file(machine_id_file, "0123abcdef\n");
        // Device and mount are tied together by the numbers 254 and 0; the mount covers the root.
        volumes.block_device(254, 0, "devices/pci0000:00/0000:00:02.0/virtio1/block/vda");
        volumes.mount({.major = 254, .minor = 0, .mount_path = "/", .fs_type = "ext4", .source = "/dev/vda"});
    }

    TempDir shared;
    const fs::path machine_id_file = shared.path() / "machine-id";
    // Depends on the two members above it: the folder must exist before the path is formed, and
    // the path before the variable is set.
    ScopedEnv machine_id{"ORBIQUILL_MACHINE_ID_FILE", machine_id_file.string()};
    VolumeFixture volumes;
};

TEST_F(PackagesTest, AMachineChangePackageMovesToAnEmptyHomeAsAPreview) {
    const auto package = shared.path() / "move.oqn";
    {
        // This home ends with the block, while the package lies in shared and outlives it.
        TempHome home;
        CondaPrefix(home.data_root() / "envs/lab")
            .record(conda_record("python", "3.11.9", "h0", {}, {{"requested_spec", "python=3.11"}}))
            .record(conda_record("numpy", "1.26.4", "py311", {}, {{"requested_spec", "numpy>=1.26"}}));
        Headless host;
        ASSERT_THAT(host.call("create_conda_template_cmd", {{"payload",
                                                             {{"name", "Lab stack"},
                                                              {"description", "For the lab"},
                                                              {"pythonVersion", "3.11"},
                                                              {"packageNames", {"numpy", "gdal"}}}}}),
                    Succeeds());
        // Written straight into the database, after the host has answered a call that stores a
        // template there. The single row is what geeTaskCount reports as 1.
        run_sql(home.database_file(),
                "INSERT INTO gee_tasks (project_id, operation_id, name, state, state_raw, progress, done, "
                "destination_uris_json, first_seen_at_ms, last_seen_at_ms, last_synced_at_ms) VALUES ('p-1', 'o1', "
                "'projects/p-1/operations/o1', 'SUCCEEDED', 'SUCCEEDED', 1, 1, '[]', 10, 20, 20)");

        const auto exported =
            host.call("export_devices_cmd", {{"payload", {{"outputPath", (shared.path() / "move.json").string()}}}});
        ASSERT_THAT(exported, Succeeds());
        // The call asked for move.json; the extension is replaced, not appended.
        EXPECT_EQ(exported->at("outputPath"), package.string());
        EXPECT_EQ(exported->at("environmentCount"), 1);
        EXPECT_EQ(exported->at("templateCount"), 1);
        EXPECT_EQ(exported->at("geeTaskCount"), 1);
        const auto text = file_content(package);
        // The banner before this point must be exactly 123 bytes long, so that the bare comment
        // line starts at offset 123.
        EXPECT_EQ(text.substr(123, 4), "#\n# ");
        // Fixes the seam between the header and the JSON body: the kind line, a bare comment line,
        // then the opening brace with two-space indentation.
        EXPECT_THAT(text, HasSubstr("\n# kind: device-migration\n#\n{\n  \"generatedBy\": \"Orbiquill\",\n"));
        EXPECT_THAT(text, HasSubstr("  \"sourceMachineId\": \"" + std::string(kMachineId) + "\",\n"));
        EXPECT_THAT(text, EndsWith("}\n"));
        EXPECT_EQ(text.find('\r'), std::string::npos);
        // Nothing with the .partial ending may remain beside the finished package.
        EXPECT_THAT(names_in(shared.path()), Not(Contains(EndsWith(".partial"))));

        // An empty payload falls back to the Downloads folder. The file name carries the first 24
        // characters of the machine id, that is m_ and 22 hex digits, then a number.
        const auto downloaded = host.call("export_devices_cmd", {{"payload", Json::object()}});
        ASSERT_THAT(downloaded, Succeeds());
        EXPECT_THAT(downloaded->at("outputPath").get<std::string>(),
                    MatchesRegex((home.path() / "Downloads").string() + "/orbiquill-migrate-" +
                                 std::string(kMachineId.substr(0, 24)) + "-[0-9]+\\.oqn"));
        // Turning Downloads off without giving a path leaves no target, so the call is refused.
        EXPECT_THAT(host.call("export_devices_cmd", {{"payload", {{"saveToDownloads", false}}}}),
                    FailsWith(IsJson(HasSubstr("未指定 outputPath，且未启用 saveToDownloads"))));
    }

    TempHome second;
    Headless host;
    // Waits until start-up has written its own files; otherwise the snapshot below could miss some
    // and the final comparison would blame the previews.
    ASSERT_THAT(host.call("get_app_version"), Succeeds());
    const auto before = files_in(second.path());
    const auto preview = host.call("parse_devices_oqn_cmd", {{"payload", {{"filePath", package.string()}}}});
    ASSERT_THAT(preview, Succeeds());
    EXPECT_EQ(preview->at("environmentCount"), 1);
    EXPECT_EQ(preview->at("templateCount"), 1);
    EXPECT_EQ(preview->at("geeTaskCount"), 1);
    EXPECT_EQ(preview->at("readyToImport"), true);
    EXPECT_EQ(preview->at("sourceBytes"), fs::file_size(package));
    // Both homes read the same machine id file, so the package counts as coming from this machine.
    // That is only a warning; it stays ready to import.
    EXPECT_EQ(preview->at("warnings").at(0), "换机包来源于本机设备码；导入到本机通常无必要，请确认是否误选");

    const auto text = file_content(package);
    std::string pasted = "\xEF\xBB\xBF";
    // Gives the text a byte order mark and CRLF line ends, as pasted text may have. With 100 lines
    // that adds 103 bytes.
    for (const char c : text) pasted += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const auto from_text = host.call("parse_devices_oqn_cmd", {{"payload", {{"oqnText", pasted}}}});
    ASSERT_THAT(from_text, Succeeds());
    // The size reported is that of the text without the mark and the carriage returns, not of what
    // was pasted.
    EXPECT_EQ(from_text->at("sourceBytes"), text.size());
    EXPECT_EQ(files_in(second.path()), before);
}

TEST_F(PackagesTest, ALabPackageIsPublishedFetchedAndApplied) {
    TempHome home;
    StandIns tools;
    // The sync further down creates an environment, which needs a micromamba at the place where
    // the host looks for it.
    tools.place(sandbox::resolve_micromamba_exe(home.data_root()));
    CondaPrefix(home.data_root() / "envs/lab")
        .record(conda_record("python", "3.11.9", "h0", {}, {{"requested_spec", "python=3.11"}}));
    Headless host;
    ASSERT_THAT(host.call("create_conda_template_cmd", {{"payload",
                                                         {{"name", "Lab stack"},
                                                          {"description", "For the lab"},
                                                          {"pythonVersion", "3.11"},
                                                          {"packageNames", {"numpy"}}}}}),
                Succeeds());
    const auto downloads = home.path() / "Downloads";
    EXPECT_THAT(host.call("export_lab_config_cmd", {{"payload", Json::object()}}),
                SucceedsWith(IsJson(HasSubstr((downloads / "orbiquill_lab_sync.oqs").string()))));
    // A second export keeps the first file and takes the suffix -2.
    EXPECT_THAT(host.call("export_lab_config_cmd", {{"payload", Json::object()}}),
                SucceedsWith(IsJson(HasSubstr((downloads / "orbiquill_lab_sync-2.oqs").string()))));
    const auto text = file_content(downloads / "orbiquill_lab_sync.oqs");
    EXPECT_EQ(text.substr(147, 4), "#\n# ");
    // No task was stored in this home, and the list is still written, as an empty array.
    EXPECT_THAT(text, HasSubstr("\"geeTasks\": []"));

    // The same package, served to a member who holds neither the template nor the environment.
    LoopbackServer server;
    const std::vector<std::pair<std::string, std::string>> validators{
        {"ETag", "\"v1\""}, {"Last-Modified", "Tue, 01 Oct 2024 00:00:00 GMT"}};
    server.serve("/lab.oqs", {{.body = text, .headers = validators}});
    const auto fetched = host.call("fetch_lab_config_cmd", {{"payload", {{"url", server.url("/lab.oqs")}}}});
    ASSERT_THAT(fetched, Succeeds());
    EXPECT_EQ(fetched->at("oqsText"), text);
    EXPECT_EQ(fetched->at("contentLength"), text.size());
    EXPECT_EQ(fetched->at("environmentCount"), 1);
    EXPECT_EQ(fetched->at("etag"), "\"v1\"");
    // The host must introduce itself by this user agent on the first request.
    EXPECT_EQ(server.received().at(0).headers.find("user-agent")->second, "Orbiquill-lab-sync/1");

    // Removes environment and template while the host keeps running, so the same home now plays
    // the member who has neither.
    fs::remove_all(home.data_root() / "envs/lab");
    run_sql(home.database_file(), "DELETE FROM conda_templates");
    // Three replies for the three syncs below, in this order: the package, a 304 and the package
    // again.
    server.serve("/lab.oqs", {{.body = text, .headers = validators},
                              {.status = 304, .headers = validators},
                              {.body = text, .headers = validators}});
    const Json payload{{"url", server.url("/lab.oqs")}};
    const auto synced = host.call("sync_lab_config_cmd", {{"payload", payload}});
    ASSERT_THAT(synced, Succeeds());
    EXPECT_EQ(synced->at("templatesImported"), 1);
    EXPECT_EQ(synced->at("environmentTaskIds"), Json::array({"import-conda-env-lab"}));
    // The import runs on as a task after the sync has answered. It has to be finished before the
    // last sync, which expects to find the environment.
    const auto finished = host.await_event(
        "conda-create-finished", [](const Json& event) { return event.at("taskId") == "import-conda-env-lab"; });
    EXPECT_EQ(finished.at("status"), "finished");

    // A copy, so that the last sync still goes out without the tag.
    auto conditional = payload;
    conditional["ifNoneMatch"] = "\"v1\"";
    EXPECT_THAT(host.call("sync_lab_config_cmd", {{"payload", conditional}}),
                SucceedsWith(IsJson(HasSubstr(R"("warnings":["远程同步包未变更（304）"])"))));
    const auto again = host.call("sync_lab_config_cmd", {{"payload", payload}});
    ASSERT_THAT(again, Succeeds());
    // Given the full package again, the host skips what it already has, with a warning for the
    // template first and then for the environment.
    EXPECT_EQ(again->at("warnings"), Json::array({"跳过已存在模版: Lab stack", "跳过已存在环境: lab"}));
}

}  // namespace
}  // namespace orbiquill::test

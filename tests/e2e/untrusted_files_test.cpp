// The host with disks and files that others made: nothing that lies at a name holds up a command, and a large
// document does not stay in memory.
#include <sys/stat.h>

#include "support/conda_prefix.h"
#include "support/headless.h"
#include "support/odd_files.h"
#include "support/volume_fixture.h"

namespace orbiquill::test {
namespace {

using namespace testing;

// Resident memory of the process, in bytes.
std::uint64_t resident_bytes(pid_t pid) {
    const auto status = file_content("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("VmRSS:");
    if (at == std::string::npos) throw std::runtime_error("no VmRSS");
    return std::stoull(status.substr(at + 6)) * 1024;
}

class UntrustedFilesTest : public Test {
protected:
    UntrustedFilesTest() {
        volumes.block_device(8, 17, "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host0/block/sdb/sdb1");
        volumes.mount({.major = 8, .minor = 17, .mount_path = stick, .fs_type = "vfat", .source = "/dev/sdb1"});
    }

    Reply call(const std::string& command, const Json& payload) { return host.call(command, {{"payload", payload}}); }

    // The reply, and whether it came within the bound: what lies at a name never holds a command up.
    std::pair<Reply, bool> timed(const std::string& command, const Json& args) {
        const auto started = std::chrono::steady_clock::now();
        auto reply = host.call(command, args);
        return {std::move(reply), std::chrono::steady_clock::now() - started < std::chrono::seconds(5)};
    }

    TempHome home;
    VolumeFixture volumes;
    const fs::path stick = volumes.folder("media/u/USB");
    Headless host;
};

TEST_F(UntrustedFilesTest, AVolumeWithPipesAndDevicesForRecordsIsScannedAsFarAsItCanBe) {
    const auto envs = stick / "Orbiquill/envs";
    CondaPrefix(envs / "sound").package("numpy", "1.26.4").history("==> 2024-05-01 08:03:09 <==\n");
    const CondaPrefix odd(envs / "odd");
    odd.package("pandas", "2.2.2");
    ASSERT_EQ(mkfifo((odd.meta() / "history").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((odd.meta() / "fifo-1.0-0.json").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", odd.meta() / "zero-1.0-0.json");

    for (const char* command : {"scan_conda_environments_cmd", "revalidate_conda_env_cache_cmd"}) {
        const auto [reply, in_time] = timed(command, {{"args", {{"volumeName", stick.string()}}}});
        EXPECT_TRUE(in_time) << command;
        ASSERT_THAT(reply, Succeeds()) << command;
        const auto& value = reply.value();
        const auto& installations =
            value.contains("result") ? value["result"]["installations"] : value["installations"];
        ASSERT_EQ(installations.size(), 1u) << value;
        std::map<std::string, std::vector<std::string>> packages;
        for (const auto& env : installations[0]["environments"]) {
            for (const auto& package : env["packages"]) packages[env["name"]].push_back(package["name"]);
        }
        EXPECT_THAT(packages, ElementsAre(Pair("odd", ElementsAre("pandas")), Pair("sound", ElementsAre("numpy"))))
            << command;
    }
    EXPECT_THAT(file_content(home.log_file()), HasSubstr("跳过文件 " + (odd.meta() / "zero-1.0-0.json").string()));
}

TEST_F(UntrustedFilesTest, TheTemplateListingAnswersWithAPipeForTheLegacyFile) {
    const auto legacy = home.app_data_dir() / "conda_custom_templates.json";
    fs::create_directories(legacy.parent_path());
    ASSERT_EQ(mkfifo(legacy.c_str(), 0600), 0);
    const auto [reply, in_time] = timed("list_conda_templates_cmd", {{"payload", Json::object()}});
    EXPECT_TRUE(in_time);
    ASSERT_THAT(reply, Succeeds());
    EXPECT_EQ(reply.value()["templates"].size(), 3u);
    EXPECT_EQ(fs::symlink_status(legacy).type(), fs::file_type::fifo);
    EXPECT_THAT(file_content(home.log_file()), HasSubstr("读取旧版模版 JSON 失败: not a regular file"));
}

// At a path the user chose, anything but a regular file or nothing is refused at once, said what it is, and left as it
// was; a regular file there is replaced.
TEST_F(UntrustedFilesTest, ExportsToAChosenPathRefuseAllButARegularFile) {
    const CondaPrefix lab(home.data_root() / "envs/lab");
    const auto out = home.path() / "out";
    using Export = std::function<Reply(const fs::path&)>;
    const Export environment = [&](const fs::path& path) {
        return call(
            "export_conda_environment_cmd",
            {{"envName", "lab"}, {"pythonPath", (lab.path() / "bin/python").string()}, {"outputPath", path.string()}});
    };
    const Export oqt = [&](const fs::path& path) {
        return call("export_conda_template_cmd", {{"templateId", "geospatial"}, {"outputPath", path.string()}});
    };
    const std::vector<std::tuple<std::string, std::string, Export>> exports{
        {"yml", "写入 environment.yml 失败 ", environment}, {"oqt", "写入 .oqt 失败 ", oqt}};

    for (const auto& planted : planted_names()) {
        for (const auto& [extension, failure, exported] : exports) {
            const auto path = out / (planted.stem() + "." + extension);
            planted.plant(path);
            const auto type = fs::symlink_status(path).type();
            const LinkTarget target(path);
            EXPECT_THAT(exported(path),
                        FailsWith(IsJson(HasSubstr(failure + path.string() + ": 该位置是" +
                                                   refusal_name(planted, path) + "，只能新建或覆盖普通文件"))))
                << planted << " " << extension;
            EXPECT_EQ(fs::symlink_status(path).type(), type) << planted << " " << extension;
            target.expect_unchanged();
        }
    }
    for (const auto& [extension, failure, exported] : exports) {
        const auto path = out / ("regular." + extension);
        put_file(path, "old");
        EXPECT_THAT(exported(path), Succeeds()) << extension;
        EXPECT_THAT(file_content(path), StartsWith("#")) << extension;
    }
}

TEST_F(UntrustedFilesTest, APreviewOfTheLargestTemplateTextGivesItsMemoryBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator holds freed memory back by design";
#endif
    const std::string text = call("export_conda_template_cmd", {{"templateId", "geospatial"}}).value()["content"];
    const auto largest = text + std::string((std::size_t{32} << 20) - text.size(), ' ');

    const auto pid = host.process().pid();
    const auto before = resident_bytes(pid);
    const auto preview = call("parse_conda_template_oqt_cmd", {{"oqtText", largest}});
    ASSERT_THAT(preview, Succeeds());
    EXPECT_EQ(preview.value()["sourceTemplateId"], "geospatial");
    EXPECT_TRUE(eventually([&] { return resident_bytes(pid) < before + (std::uint64_t{64} << 20); }))
        << "resident " << resident_bytes(pid) << " bytes, " << before << " before";
}

}  // namespace
}  // namespace orbiquill::test

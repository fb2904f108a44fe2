#include "support/conda_prefix.h"
#include "support/headless.h"

namespace orbiquill::test {
namespace {

using namespace testing;

// The checks of an export request, as the interface meets them.
class EnvExportRequest : public Test {
protected:
    void SetUp() override { ASSERT_THAT(host.call("get_app_version"), Succeeds()); }

    Reply request(const std::string& name, const fs::path& python) {
        return host.call("export_conda_environment_cmd",
                         {{"payload", {{"envName", name}, {"pythonPath", python.string()}}}});
    }

    TempHome home;
    const fs::path envs = home.data_root() / "envs";
    CondaPrefix lab{envs / "lab"};
    Headless host;
};

TEST_F(EnvExportRequest, RefusesAnythingButTheInterpreterOfAPrivateEnvironment) {
    const auto long_name = std::string(64, 'n');
    CondaPrefix elsewhere(home.path() / "other/envs/lab");
    fs::create_symlink(lab.path(), envs / "linked");
    put_file(envs / "plain", "");
    fs::create_directories(envs / "escape/bin");
    fs::create_symlink("/bin/sh", envs / "escape/bin/python");
    const auto error = [](const std::string& message) {
        return FailsWith(IsJson(EndsWith("详情: " + message + "\"}")));
    };

    for (const auto& [name, python, matcher] : std::vector<std::tuple<std::string, fs::path, Matcher<Reply>>>{
             {"lab", lab.path() / "bin/python", Succeeds()},
             {" lab ", lab.path() / "bin/python3.11", Succeeds()},
             {"  ", lab.path() / "bin/python", error("环境名称不能为空")},
             {long_name + "n", lab.path() / "bin/python", error("环境名称过长")},
             {long_name, envs / long_name / "bin/python", error("私有环境不存在: " + long_name)},
             {"base", envs / "base/bin/python", error("不能导出应用内置或 base 环境")},
             {"orbiquill", envs / "orbiquill/bin/python", error("不能导出应用内置或 base 环境")},
             {" Base ", envs / "Base/bin/python", error("私有环境不存在: Base")},
             {"lab", " ", error("pythonPath 不能为空，仅允许导出已确认的沙箱环境")},
             {"lab", "envs/lab/bin/python", error("pythonPath 必须是绝对路径")},
             {"lab", "/", error("无法从 pythonPath 解析环境目录")},
             {"lab", lab.path() / "python", error("pythonPath 不在环境 bin/Scripts 目录内")},
             {"lab", lab.path() / "bin", error("pythonPath 不在环境 bin/Scripts 目录内")},
             {"lab", lab.path() / "lib/python",
              error("环境名与路径不一致：期望 'lab'，路径为 " + (lab.path() / "lib").string())},
             {"linked", envs / "linked/bin/python", error("拒绝导出符号链接形式的环境根目录")},
             {"ghost", envs / "ghost/bin/python", error("私有环境不存在: ghost")},
             {"plain", envs / "plain/bin/python", error("目标不是环境目录: " + (envs / "plain").string())},
             {"lab", elsewhere.path() / "bin/python", error("仅允许导出 Orbiquill 私有沙箱 envs/ 下的用户环境")},
             {"escape", envs / "escape/bin/python", error("pythonPath 不属于该私有环境，已拒绝导出")},
         }) {
        EXPECT_THAT(request(name, python), matcher) << name << " " << python;
    }
}

}  // namespace
}  // namespace orbiquill::test

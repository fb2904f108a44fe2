/*
 * Tests edits to the package list of an existing conda environment, at two levels. Planning tests
 * build a prefix by hand, ask for the plan and compare its ordered steps, arguments and variables.
 * Running tests first create lab1 through the create command, then start an edit as a background
 * task and wait for the finish event that carries its outcome. The requested list is the wanted
 * end state: missing packages are installed, and installed catalogue packages that it leaves out
 * are removed.
 */
#include "features/environments/edit_packages.h"

#include "features/environments/lifecycle_fixture.h"
#include "features/packages/geo_catalog.h"
#include "json/codec.h"
#include "support/conda_prefix.h"

namespace orbiquill::test {
namespace {

using cuda::PackageEditStepKind;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;
using testing::SizeIs;
using Kind = AppError::Kind;

class EditPackagesTest : public LifecycleTest {
protected:
    static Json payload(const Json& packages, Json changes = Json::object()) {
        Json payload{{"volumeName", "/"}, {"envName", "lab1"}, {"packages", packages}};
        // Keys in changes replace the defaults, so a test can point the request at another volume
        // or environment.
        payload.update(changes);
        return payload;
    }

    static Result<conda::EditPackagesPlan> plan(const Json& packages, const Json& changes = Json::object()) {
        return conda::edit_packages(json::decode<conda::AddPackagesPayload>(payload(packages, changes)).value());
    }

    static std::vector<PackageEditStepKind> kinds(const conda::EditPackagesPlan& plan) {
        std::vector<PackageEditStepKind> kinds;
        for (const auto& step : plan.steps) kinds.push_back(step.kind);
        return kinds;
    }

    // The reply tells only whether the task was started; how it ended comes later as an event.
    Reply edit(const Json& packages, const Json& changes = Json::object()) {
        return invoke("add_conda_packages_cmd", {{"payload", payload(packages, changes)}});
    }

    Json edit_and_finish(const Json& packages, const Json& changes = Json::object()) {
        const auto started = edit(packages, changes);
        // A refused edit sends no finish event, so throwing here fails the test at once instead of
        // leaving it waiting.
        if (!started) throw std::runtime_error(started.error().dump());
        return await_event("conda-install-finished", "edit-conda-pkgs-lab1");
    }

    // Made by the stand-in, as the create task would.
    void create_env(const Json& packages, const Json& variant = nullptr) {
        const Json create{{"volumeName", "/"},
                          {"envName", "lab1"},
                          {"pythonVersion", "3.11"},
                          {"initialPackages", packages},
                          {"pytorchVariant", variant}};
        ASSERT_THAT(invoke("create_conda_environment_cmd", {{"payload", create}}), Succeeds());
        ASSERT_EQ(await_event("conda-create-finished", "create-conda-env-lab1").at("status"), "finished");
        // Tests compare whole event lists or wait for a finish event, so those of the creation
        // must not remain.
        events.clear();
    }

    // The expected finish event. A successful edit has a result and a null message; failed,
    // cancelled and timed-out ones have it the other way round.
    static Json finished(const std::string& status, const Json& result, const Json& message) {
        return {{"taskId", "edit-conda-pkgs-lab1"}, {"status", status}, {"result", result}, {"message", message}};
    }

    const fs::path prefix = envs / "lab1";
};

TEST_F(EditPackagesTest, PlansWhatToInstallAndRemove) {
    const CondaPrefix env(prefix);
    env.package("python", "3.11.9").package("pip", "24.0").package("setuptools", "70.0").package("gdal", "3.8.4");
    // leftpad is outside the catalogue and PIP is a second record of pip in capitals; neither may
    // turn up among the removals.
    env.package("geopandas", "0.14.3").package("leftpad", "1.0").record(conda_record("PIP", "1.0", "caps"));

    // One requested name, in whatever form.
    auto planned = plan({"numpy", "NumPy", " numpy ", "gdal", "geopandas"});
    ASSERT_TRUE(planned) << planned.error().detail();
    EXPECT_THAT(planned->packages, ElementsAre("numpy"));
    EXPECT_THAT(planned->removed, IsEmpty());
    EXPECT_EQ(planned->task_id, "edit-conda-pkgs-lab1");
    ASSERT_THAT(planned->steps, SizeIs(1));
    // --override-channels keeps conda to the channels named with -c, whatever a user's
    // configuration lists.
    EXPECT_THAT(planned->steps[0].args, ElementsAre("install", "-y", "-p", prefix.string(), "--override-channels", "-c",
                                                    "conda-forge", "numpy"));
    EXPECT_EQ(planned->steps[0].program, std::nullopt);
    EXPECT_THAT(planned->env, ElementsAre(Pair("MAMBA_ROOT_PREFIX", (root / "mamba").string())));

    // An empty list removes the catalogue's packages only, never the tooling.
    planned = plan(Json::array());
    ASSERT_TRUE(planned);
    EXPECT_THAT(planned->removed, ElementsAre("gdal", "geopandas"));
    EXPECT_THAT(planned->steps[0].args, ElementsAre("remove", "-y", "-p", prefix.string(), "gdal", "geopandas"));

    // Asking for exactly what is there is an error, not an empty plan that would run to success.
    EXPECT_THAT(plan({"gdal", "geopandas"}), FailsWith(IsError(Kind::Conda, "包列表无变更：没有需要安装或卸载的包")));
    for (const char* name : {"PIP", "Python", "setuptools", "MicroMamba", "CONDA", "wheel"}) {
        EXPECT_TRUE(conda::is_protected_package(name)) << name;
    }
    // Protection ignores case but compares whole names, so pipx is not covered by pip.
    EXPECT_FALSE(conda::is_protected_package("pipx"));

    planned = plan({"gdal", "geopandas", "rasterio", "xarray"}, {{"channels", {"conda-forge", "defaults"}}});
    ASSERT_TRUE(planned);
    EXPECT_THAT(planned->steps[0].args, ElementsAre("install", "-y", "-p", prefix.string(), "--override-channels", "-c",
                                                    "conda-forge", "-c", "defaults", "rasterio", "xarray"));
}

TEST_F(EditPackagesTest, KeepsEachEditWithinItsLimits) {
    std::vector<std::string> names;
    for (int i = 0; i < 65; ++i) names.push_back("pkg" + std::to_string(i));
    // Before the volume is looked at.
    EXPECT_THAT(plan(names, {{"volumeName", "/nowhere"}}),
                FailsWith(IsError(Kind::Conda, "单次最多编辑 64 个包，当前为 65")));
    // 64 names pass the limit, and the next check to fail is the missing volume.
    names.pop_back();
    EXPECT_THAT(plan(names, {{"volumeName", "/nowhere"}}),
                FailsWith(IsError(Kind::Other, "未找到名为 /nowhere 的物理卷")));
    EXPECT_THAT(plan(names, {{"volumeName", " "}}), FailsWith(IsError(Kind::Conda, "卷名称不能为空")));

    const CondaPrefix env(prefix);
    const auto& catalogue = conda::geo_catalog().packages;
    for (std::size_t i = 0; i < 40; ++i) env.package(catalogue.at(i).name, "1.0");
    names.resize(30);
    // None of the 40 installed packages is requested, so they would go. 30 installs and 40
    // removals stay within 64 separately, but their sum of 70 does not.
    EXPECT_THAT(plan(names), FailsWith(IsError(Kind::Conda, "单次变更包数过多（安装 30 + 卸载 40 > 64）")));
}

TEST_F(EditPackagesTest, APipOnlyPackageBringsPipAlong) {
    const CondaPrefix env(prefix);
    env.package("python", "3.11.9");
    const auto planned = plan({"forge3d"});
    ASSERT_TRUE(planned) << planned.error().detail();
    EXPECT_THAT(kinds(*planned), ElementsAre(PackageEditStepKind::MicromambaInstall, PackageEditStepKind::PipInstall));
    // The prefix has python but no pip, so conda installs pip before the pip step that needs it.
    EXPECT_EQ(planned->steps[0].args.back(), "pip");
    EXPECT_THAT(planned->steps[1].args,
                ElementsAre("-m", "pip", "install", "--no-input", "--no-user", "--disable-pip-version-check",
                            "--index-url", index.url("/simple"), "forge3d"));
    EXPECT_EQ(planned->steps[1].program, prefix / "bin/python");
    // These keep the user's own site-packages out of the run and the download cache inside the
    // sandbox.
    EXPECT_THAT(planned->steps[1].env,
                ElementsAre(Pair("PYTHONNOUSERSITE", "1"), Pair("PIP_USER", "0"),
                            Pair("PIP_CACHE_DIR", (root / "mamba/pip-cache").string()), Pair("PYTHONPATH", "")));
    // Planning alone has created the cache directory; no step has run yet.
    EXPECT_TRUE(fs::is_directory(root / "mamba/pip-cache"));
}

TEST_F(EditPackagesTest, PlansPyTorchAsPipWheelsOnly) {
    const CondaPrefix env(prefix);
    // cpuonly is a conda record. PyTorch comes as a pip wheel here, so each plan below has conda
    // remove it.
    env.package("python", "3.11.9").package("pip", "24.0").package("cpuonly", "2.0");

    // Wanted without torch: the wheel and its probe.
    auto planned = plan({"pytorch"}, {{"pytorchVariant", "cuda"}});
    ASSERT_TRUE(planned) << planned.error().detail();
    EXPECT_THAT(kinds(*planned), ElementsAre(PackageEditStepKind::MicromambaRemove, PackageEditStepKind::PipInstall,
                                             PackageEditStepKind::VerifyTorch));
    EXPECT_THAT(planned->steps[0].args, ElementsAre("remove", "-y", "-p", prefix.string(), "cpuonly"));
    // Argument 7 is the value after --index-url; the variant cuda selects the cu124 index.
    EXPECT_EQ(planned->steps[1].args.at(7), index.url("/whl/cu124"));
    EXPECT_THAT(planned->packages, ElementsAre("pytorch"));

    // A CUDA torch replaced by the CPU build.
    env.dist_info("torch", "2.5.1+cu124");
    planned = plan({"gdal", "pytorch"}, {{"pytorchVariant", "cpu"}});
    ASSERT_TRUE(planned) << planned.error().detail();
    EXPECT_THAT(kinds(*planned), ElementsAre(PackageEditStepKind::MicromambaRemove,
                                             PackageEditStepKind::MicromambaInstall, PackageEditStepKind::PipUninstall,
                                             PackageEditStepKind::PipInstall, PackageEditStepKind::VerifyTorch));
    EXPECT_THAT(planned->packages, ElementsAre("pytorch", "gdal"));
    EXPECT_THAT(planned->steps[2].env, Contains(Pair("PYTHONPATH", "")));

    // Dropped: the pip torch goes by pip, no pip step names "pytorch".
    planned = plan({"gdal"});
    ASSERT_TRUE(planned);
    EXPECT_THAT(kinds(*planned),
                ElementsAre(PackageEditStepKind::MicromambaRemove, PackageEditStepKind::MicromambaInstall,
                            PackageEditStepKind::PipUninstall));
    EXPECT_THAT(planned->steps[2].args,
                ElementsAre("-m", "pip", "uninstall", "-y", "--disable-pip-version-check", "torch"));
    // Lists the catalogue name pytorch, though pip is told torch.
    EXPECT_THAT(planned->removed, ElementsAre("pytorch"));
}

TEST_F(EditPackagesTest, EditsOnlyEnvironmentsInsideTheNamedSandbox) {
    const TempDir elsewhere;
    // Its path ends like a sandbox's, orbiquill/envs/x, yet it lies under another root, so the
    // directory names alone must not decide.
    const CondaPrefix outside(elsewhere.path() / "orbiquill/envs/x");
    const CondaPrefix inside(envs / "real");
    fs::create_directories(envs / "bare");
    fs::create_directory_symlink(outside.path(), envs / "out");
    fs::create_directory_symlink("real", envs / "alias");
    const CondaPrefix on_stick(stick / "Orbiquill/envs/lab1");

    const struct {
        std::string name;
        std::string message;
    } cases[] = {
        {"lab9", "环境 'lab9' 不存在，请先创建环境"},
        {"out", "拒绝向非沙箱环境安装包: " + outside.path().string()},
        {"bare", "环境 'bare' 不完整（缺少 conda-meta），无法编辑包"},
        {"alias", "环境路径不能是符号链接: " + (envs / "alias").string()},
    };
    // out and alias are both links. out is refused for where it leads; alias, which leads to a
    // real environment inside the sandbox, is refused for being a link. So the place is checked
    // first.
    for (const auto& [name, message] : cases) {
        EXPECT_THAT(plan({"gdal"}, {{"envName", name}}), FailsWith(IsError(Kind::Conda, message))) << name;
        EXPECT_FALSE(edit({"gdal"}, {{"envName", name}})) << name;
    }
    // An environment of another volume's sandbox is not this one's.
    EXPECT_THAT(conda::validate_edit_target(on_stick.path(), "lab1", root),
                FailsWith(IsError(Kind::Conda, "拒绝向非沙箱环境安装包: " + on_stick.path().string())));
    // The refusals came in the replies themselves, before a task, a tool call or an event.
    EXPECT_THAT(tools.calls("micromamba"), IsEmpty());
    EXPECT_THAT(events.all(), IsEmpty());
}

TEST_F(EditPackagesTest, InstallsAndReportsTheEdit) {
    create_env(Json::array());
    EXPECT_THAT(edit({"gdal", "rasterio"}), SucceedsWith(IsJson(R"({"task_id":"edit-conda-pkgs-lab1"})")));
    const auto end = await_event("conda-install-finished", "edit-conda-pkgs-lab1");
    EXPECT_EQ(end, finished("finished",
                            {{"envName", "lab1"},
                             {"prefix", prefix.string()},
                             {"packages", {"gdal", "rasterio"}},
                             {"removed", Json::array()}},
                            nullptr));
    // editingPackages|lab1|2|0 gives the environment, two installs and no removals. The sandbox
    // lock is taken before the edit starts, and the result is verified before the task is called
    // finished.
    EXPECT_THAT(story("edit-conda-pkgs-lab1"),
                ElementsAre("queuing", "waitLock", "lockAcquired", "cleanLocks", "editingPackages|lab1|2|0",
                            "lifecycle:started", "verifyingEdit", "editPackagesDone", "lifecycle:finished",
                            "conda-install-finished:finished"));
    // create_env clears the events but not the recorded tool calls, so the edit's own call is the
    // last.
    const auto install = tools.calls("micromamba").back();
    EXPECT_THAT(install.args, ElementsAre("install", "-y", "-p", prefix.string(), "--override-channels", "-c",
                                          "conda-forge", "gdal", "rasterio"));
    EXPECT_THAT(install.env, Contains(Pair("MAMBA_ROOT_PREFIX", (root / "mamba").string())));
    // The task must have left the registry by the time its finish event arrives; the next edit
    // below uses the same task id.
    EXPECT_FALSE(registry().is_registered("edit-conda-pkgs-lab1"));

    // rasterio depends on gdal: dropping gdal takes it along, which is no success.
    events.clear();
    const ScopedEnv cascade("ORBIQUILL_STANDIN_MICROMAMBA", "remove-cascade");
    const auto message = AppError::conda("安装后未找到包: rasterio").fmt_display();
    // With only rasterio wanted, the plan removes gdal. The tool takes rasterio too, and the
    // verification afterwards finds it missing.
    EXPECT_EQ(edit_and_finish({"rasterio"}), finished("failed", nullptr, message));
    EXPECT_EQ(
        events.payloads("cli-task-lifecycle").back(),
        Json(
            {{"task_id", "edit-conda-pkgs-lab1"}, {"status", "failed"}, {"exit_code", nullptr}, {"message", message}}));
}

TEST_F(EditPackagesTest, AStoppedOrTimedOutEditKeepsTheEnvironment) {
    create_env(Json::array());
    // Set after create_env, since the creation needs a tool that finishes.
    const ScopedEnv hang("ORBIQUILL_STANDIN_MICROMAMBA", "hang");
    ASSERT_THAT(edit({"gdal"}), Succeeds());
    // Waiting for the tool's output makes sure that the stop meets a running process, not a queued
    // task.
    ASSERT_TRUE(eventually([&] { return stream_text("edit-conda-pkgs-lab1").find("hanging") != std::string::npos; }));
    ASSERT_THAT(invoke("stop_cli_task", {{"taskId", "edit-conda-pkgs-lab1"}}), Succeeds());
    EXPECT_EQ(await_event("conda-install-finished", "edit-conda-pkgs-lab1"),
              finished("cancelled", nullptr, "用户取消"));
    EXPECT_TRUE(fs::is_directory(prefix / "conda-meta"));

    // Both edits share one task id, so the cancelled event must be gone or the next wait could
    // take it for the new one.
    events.clear();
    // The tool still hangs; the limit of one second is what ends this edit, with a status of its
    // own.
    const ScopedEnv limit("ORBIQUILL_STEP_TIMEOUT_SECS", "1");
    EXPECT_EQ(edit_and_finish({"gdal", "rasterio"}), finished("timeout", nullptr, "编辑超时"));
    EXPECT_TRUE(fs::is_directory(prefix / "conda-meta"));
}

TEST_F(EditPackagesTest, ItsToolHoldsTheSandboxLockUntilAStopKillsIt) {
    create_env(Json::array());
    const ScopedEnv hang("ORBIQUILL_STANDIN_MICROMAMBA", "hang");
    ASSERT_THAT(edit({"gdal"}), Succeeds());
    ASSERT_TRUE(eventually([&] { return stream_text("edit-conda-pkgs-lab1").find("hanging") != std::string::npos; }));
    const auto install = tools.calls("micromamba").back();
    // The tool is started with the lock's descriptor, so the sandbox stays locked while the tool
    // lives.
    EXPECT_EQ(install.descriptors, holding_the_lock());
    EXPECT_TRUE(is_locked(lock_file));

    ASSERT_THAT(invoke("stop_cli_task", {{"taskId", "edit-conda-pkgs-lab1"}}), Succeeds());
    EXPECT_EQ(await_event("conda-install-finished", "edit-conda-pkgs-lab1"),
              finished("cancelled", nullptr, "用户取消"));
    // The lock may fall free a moment after the finish event, so this polls; by then the process
    // must be gone as well.
    EXPECT_TRUE(eventually([&] { return !is_locked(lock_file); }));
    EXPECT_FALSE(is_running(install.pid));
}

TEST_F(EditPackagesTest, ALeftoverPyTorchRecordFailsTheRemoval) {
    create_env({"pytorch"}, "cpu");
    const CondaPrefix env(prefix, false);
    env.package("cpuonly", "2.0");
    // The tool's remove changes nothing, so the cpuonly record written above survives, and the
    // check after the steps names it.
    const ScopedEnv keep("ORBIQUILL_STANDIN_MICROMAMBA", "remove-nothing");
    EXPECT_EQ(edit_and_finish(Json::array()),
              finished("failed", nullptr, AppError::conda("卸载 PyTorch 后仍残留: cpuonly").fmt_display()));
    const auto pip = tools.calls("python");
    EXPECT_THAT(pip.back().args, ElementsAre("-m", "pip", "uninstall", "-y", "--disable-pip-version-check", "torch"));
    // A running step gets the plan's variables joined with its own: MAMBA_ROOT_PREFIX comes from
    // the plan, PIP_USER from the step.
    EXPECT_THAT(pip.back().env,
                AllOf(Contains(Pair("MAMBA_ROOT_PREFIX", (root / "mamba").string())), Contains(Pair("PIP_USER", "0"))));
}

}  // namespace
}  // namespace orbiquill::test

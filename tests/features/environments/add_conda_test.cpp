#include "features/environments/add_conda.h"

#include "features/environments/add_conda_task.h"
#include "features/environments/lifecycle_fixture.h"
#include "json/codec.h"
#include "sandbox/sandbox_lock.h"
#include "support/odd_files.h"

namespace orbiquill::test {
namespace {

using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::Pair;
using testing::SizeIs;
using Kind = AppError::Kind;

class CreateEnvTest : public LifecycleTest {
protected:
    // The volume "/" leads to the sandbox under root. Tests that need a second sandbox pass the
    // path of the stick instead.
    Json payload(Json changes = Json::object()) const {
        Json payload{{"volumeName", "/"}, {"envName", "lab1"}, {"pythonVersion", "3.11"}};
        payload.update(changes);
        return payload;
    }

    Reply create(const Json& changes = Json::object()) {
        return invoke("create_conda_environment_cmd", {{"payload", payload(changes)}});
    }

    // A function that returns a value cannot use fatal assertions, so a refused request is thrown
    // with the error's text, and the framework reports it as a failure.
    Json create_and_finish(const Json& changes = Json::object(), const std::string& task_id = "create-conda-env-lab1") {
        const auto started = create(changes);
        if (!started) throw std::runtime_error(started.error().dump());
        return await_event("conda-create-finished", task_id);
    }

    Reply stop(const std::string& task_id = "create-conda-env-lab1") {
        return invoke("stop_cli_task", {{"taskId", task_id}});
    }

    // Builds the complete payload, nulls included, so that comparing with it also catches a key
    // that is missing or unexpected.
    static Json finished(const std::string& status, const Json& result, const Json& message,
                         const std::string& task_id = "create-conda-env-lab1") {
        return {{"taskId", task_id}, {"status", status}, {"result", result}, {"message", message}};
    }

    Json result_for(const fs::path& prefix, const std::string& name = "lab1") const {
        return {{"envName", name}, {"prefix", prefix.string()}, {"pythonPath", (prefix / "bin/python").string()}};
    }

    // Looks at the entry itself, so a dangling link still counts as present, where fs::exists
    // would say that nothing is there. The error code keeps a missing path from throwing.
    bool is_gone(const fs::path& path) const {
        std::error_code ignored;
        return fs::symlink_status(path, ignored).type() == fs::file_type::not_found;
    }
};

TEST_F(CreateEnvTest, CreatesAnEnvironmentAndReportsEveryStageInOrder) {
    // The request is untidy on purpose: the name is trimmed before the task id is made from it,
    // and NumPy reaches the command line as numpy.
    EXPECT_THAT(create({{"envName", " lab1 "}, {"initialPackages", {"NumPy"}}}),
                SucceedsWith(IsJson(R"({"task_id":"create-conda-env-lab1"})")));
    const auto end = await_event("conda-create-finished", "create-conda-env-lab1");
    EXPECT_EQ(end, finished("finished", result_for(envs / "lab1"), nullptr));

    // The order matters to listeners: the lifecycle may report its end only after the prefix is
    // verified and its metadata written, and the finish event comes last.
    EXPECT_THAT(story("create-conda-env-lab1"),
                ElementsAre("queuing", "waitLock", "lockAcquired", "cleanLocks", "prepareEnvDir", "startingMicromamba",
                            "lifecycle:started", "verifyingEnv", "writingEnvMeta", "createEnvDone",
                            "lifecycle:finished", "conda-create-finished:finished"));
    const auto lifecycle = events.payloads("cli-task-lifecycle");
    EXPECT_EQ(
        lifecycle.back(),
        Json({{"task_id", "create-conda-env-lab1"}, {"status", "finished"}, {"exit_code", 0}, {"message", nullptr}}));
    std::vector<std::string> engine_texts;
    for (const auto& progress : events.payloads("cli-task-progress")) engine_texts.push_back(progress.at("message"));
    EXPECT_THAT(engine_texts, Contains("任务已启动"));
    // The end of the micromamba step is not the end of the creation, since verification and
    // metadata still follow, so no text saying that the task is complete may appear.
    EXPECT_THAT(engine_texts, Not(Contains("任务完成")));

    const auto calls = tools.calls("micromamba");
    ASSERT_THAT(calls, SizeIs(1));
    // No channel was requested, so conda-forge is used, and --override-channels keeps channels
    // from the user's configuration out.
    EXPECT_THAT(calls[0].args, ElementsAre("create", "-y", "-p", (envs / "lab1").string(), "python=3.11",
                                           "--override-channels", "-c", "conda-forge", "numpy"));
    EXPECT_THAT(calls[0].env, Contains(Pair("MAMBA_ROOT_PREFIX", (root / "mamba").string())));
    EXPECT_FALSE(registry().is_registered("create-conda-env-lab1"));
    EXPECT_EQ(log.count("准备创建环境 task_id=create-conda-env-lab1 volume=/ data_dir=" + root.string()), 1u);
}

TEST_F(CreateEnvTest, RefusesABadRequestWithoutRegisteringOrEmittingAnything) {
    fs::create_directories(envs / "taken");
    // The messages also show how input is normalised first: BioConda is quoted in lower case and "
    // 3.11.4 " without its blanks. The long name has 11 letters against a limit of 10, and a
    // package name of 65 letters is already too long.
    const struct {
        Json changes;
        std::string message;
    } cases[] = {
        {{{"envName", " "}}, "环境名称不能为空"},
        {{{"envName", "abcdefghijk"}}, "环境名称过长，请控制在 10 个字符以内"},
        {{{"envName", "lab-1"}}, "环境名称仅允许英文字母、数字和下划线"},
        {{{"envName", "1lab"}}, "环境名称不能以数字开头"},
        {{{"pythonVersion", "3.9"}}, "不支持的 Python 版本 '3.9'，可选: 3.10, 3.11, 3.12"},
        {{{"pythonVersion", " 3.11.4 "}}, "不支持的 Python 版本 '3.11.4'，可选: 3.10, 3.11, 3.12"},
        {{{"channels", {"conda-forge", " "}}}, "通道名称不能为空"},
        {{{"channels", {"BioConda"}}}, "不支持的通道 'bioconda'，仅允许: conda-forge, defaults"},
        {{{"initialPackages", {"-numpy"}}}, "包名非法（仅允许字母数字与 ._-）: -numpy"},
        {{{"initialPackages", {"numpy==1.26"}}}, "包名非法（仅允许字母数字与 ._-）: numpy==1.26"},
        {{{"initialPackages", {"a..b"}}}, "包名非法（仅允许字母数字与 ._-）: a..b"},
        {{{"initialPackages", {std::string(65, 'a')}}}, "包名非法（仅允许字母数字与 ._-）: " + std::string(65, 'a')},
        // Before the volume is looked up: there is no such volume.
        {{{"initialPackages", {"pytorch"}}, {"volumeName", "/nowhere"}}, "请明确选择 PyTorch 变体（CPU 或 CUDA 版本）"},
        {{{"initialPackages", {"pytorch"}}, {"pytorchVariant", "Auto"}, {"volumeName", "/nowhere"}},
         "已取消自动检测，请明确选择 CPU 或 CUDA"},
        {{{"envName", "taken"}}, "该卷沙箱中已存在名为 'taken' 的环境，请更换名称"},
    };
    // Each row is tried twice: planning alone gives the exact kind and message, and the full
    // command shows the code that a caller sees.
    for (const auto& [changes, message] : cases) {
        EXPECT_THAT(conda::plan_create_env(json::decode<conda::CreateEnvPayload>(payload(changes)).value()),
                    FailsWith(IsError(Kind::Conda, message)))
            << changes;
        const auto reply = create(changes);
        ASSERT_FALSE(reply) << changes;
        EXPECT_EQ(reply.error().at("code"), "CONDA_ENV_ERROR");
    }
    // An unknown volume stands outside the table because its error is of kind Other and not Conda.
    EXPECT_THAT(
        conda::plan_create_env(json::decode<conda::CreateEnvPayload>(payload({{"volumeName", "/nowhere"}})).value()),
        FailsWith(IsError(Kind::Other, "未找到名为 /nowhere 的物理卷")));
    // Checked after the whole table, so one event from any of the refused requests would be
    // noticed.
    EXPECT_THAT(events.all(), IsEmpty());
    EXPECT_THAT(tools.calls("micromamba"), IsEmpty());
}

TEST_F(CreateEnvTest, PlansTheCommandLineFromTheChannelsAndPackages) {
    const auto plan_of = [&](const Json& changes) {
        return conda::plan_create_env(json::decode<conda::CreateEnvPayload>(payload(changes)).value()).value();
    };
    const auto prefix = (stick / "Orbiquill/envs/Lab1").string();
    // Channels are put in lower case and listed once, so three entries become two. Of the
    // packages, the blank one is dropped, Pandas is lowered, forge3d moves to the pip list,
    // pytorch becomes a flag, and pip appears once although it is requested and needed as well.
    // The environment name keeps its capital letter.
    const auto plan = plan_of({{"volumeName", stick.string()},
                               {"envName", "Lab1"},
                               {"pythonVersion", " 3.12 "},
                               {"channels", {"Conda-Forge", "defaults", "conda-forge"}},
                               {"initialPackages", {" ", "Pandas", "forge3d", "pytorch", "pip"}},
                               {"pytorchVariant", "cpu"}});
    EXPECT_EQ(plan.task_id, "create-conda-env-Lab1");
    EXPECT_THAT(plan.args, ElementsAre("create", "-y", "-p", prefix, "python=3.12", "--override-channels", "-c",
                                       "conda-forge", "-c", "defaults", "pandas", "pip"));
    EXPECT_THAT(plan.pip_packages, ElementsAre("forge3d"));
    EXPECT_TRUE(plan.install_pytorch);
    EXPECT_EQ(plan.program, micromamba);  // the stick has none of its own
    EXPECT_THAT(plan.env, ElementsAre(Pair("MAMBA_ROOT_PREFIX", (stick / "Orbiquill/mamba").string())));
    EXPECT_TRUE(fs::is_directory(stick / "Orbiquill/envs"));

    // pip was not requested here. It is added because forge3d is installed by pip later, and the
    // next case shows the same for PyTorch.
    EXPECT_THAT(plan_of({{"initialPackages", {"forge3d"}}}).args,
                ElementsAre("create", "-y", "-p", (envs / "lab1").string(), "python=3.11", "--override-channels", "-c",
                            "conda-forge", "pip"));
    EXPECT_THAT(plan_of({{"initialPackages", {"pytorch"}}, {"pytorchVariant", "cuda"}}).args,
                ElementsAre("create", "-y", "-p", (envs / "lab1").string(), "python=3.11", "--override-channels", "-c",
                            "conda-forge", "pip"));
}

TEST_F(CreateEnvTest, ASecondTaskOfOneNameIsRefusedAndEmitsNothing) {
    const ScopedEnv hang("ORBIQUILL_STANDIN_MICROMAMBA", "hang");
    ASSERT_THAT(create(), Succeeds());
    ASSERT_TRUE(eventually([&] { return stream_text("create-conda-env-lab1").find("hanging") != std::string::npos; }));
    const auto before = events.all().size();

    // The second request goes to another volume and is refused all the same, because the task id
    // is made from the environment name alone.
    const auto again = create({{"volumeName", stick.string()}});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().at("code"), "TASK_ALREADY_RUNNING");
    EXPECT_EQ(events.all().size(), before);
    // The hanging tool has to be ended and its finish awaited, or it would run on while the
    // fixture is torn down.
    ASSERT_THAT(stop(), Succeeds());
    await_event("conda-create-finished", "create-conda-env-lab1");
}

// Micromamba has not succeeded in any of these cases, so the half-made prefix is of no use and
// must not block the name for the next attempt.
TEST_F(CreateEnvTest, AFailedStoppedOrTimedOutCreationLeavesNoPrefix) {
    struct Case {
        const char* mode;
        const char* timeout;
        bool stop;
        Json expected;
    };
    const auto failure = AppError::cli_execution(1, "命令返回非零退出状态 (code=1)").fmt_display();
    const Case cases[] = {
        {"fail", nullptr, false, finished("failed", nullptr, failure)},
        {"hang", nullptr, true, finished("cancelled", nullptr, "用户取消")},
        {"hang", "1", false, finished("timeout", nullptr, "创建超时")},
    };
    for (const auto& each : cases) {
        // All rounds use one task id, so a finish event left from the round before could be taken
        // for the new one.
        events.clear();
        const ScopedEnv mode("ORBIQUILL_STANDIN_MICROMAMBA", each.mode);
        // A null timeout unsets the variable, so the limit of one second applies only to the row
        // that is meant to run into it.
        const ScopedEnv limit("ORBIQUILL_STEP_TIMEOUT_SECS",
                              each.timeout ? std::optional<std::string>(each.timeout) : std::nullopt);
        ASSERT_THAT(create(), Succeeds());
        if (each.stop) {
            ASSERT_TRUE(
                eventually([&] { return stream_text("create-conda-env-lab1").find("hanging") != std::string::npos; }));
            // The stop comes only after the tool has written part of the environment. Otherwise
            // there would be nothing to roll back and the check below would prove little.
            ASSERT_TRUE(fs::exists(envs / "lab1/conda-meta"));
            ASSERT_THAT(stop(), Succeeds());
        }
        EXPECT_EQ(await_event("conda-create-finished", "create-conda-env-lab1"), each.expected) << each.mode;
        EXPECT_TRUE(is_gone(envs / "lab1")) << each.mode;
        // The rollback takes the environment only. The folder shared by all environments has to
        // stay.
        EXPECT_TRUE(fs::is_directory(envs));
        EXPECT_FALSE(registry().is_registered("create-conda-env-lab1"));
    }
}

TEST_F(CreateEnvTest, AStopWhileWaitingForTheLockEndsTheTaskWithoutRunningAnything) {
    // Holding the lock keeps both creations waiting, so the first can be stopped at a known point,
    // before any tool runs.
    auto held = sandbox::SANDBOX_WRITE_LOCK.lock();
    ASSERT_THAT(create(), Succeeds());
    await_stage("create-conda-env-lab1", "waitLock");
    ASSERT_THAT(stop(), Succeeds());

    // The id is free at once; the stopped task's end leaves the new task's registration alone.
    ASSERT_THAT(create(), Succeeds());
    EXPECT_EQ(await_event("conda-create-finished", "create-conda-env-lab1"),
              finished("cancelled", nullptr, "用户取消"));
    // Both tasks carry the same id. If the first removed the registration by id alone when it
    // ended, the second could no longer be stopped.
    EXPECT_TRUE(registry().is_registered("create-conda-env-lab1"));
    EXPECT_THAT(tools.calls("micromamba"), IsEmpty());
    held.reset();
    ASSERT_TRUE(eventually([&] { return events.payloads("conda-create-finished").size() == 2; }));
    EXPECT_EQ(events.payloads("conda-create-finished").back().at("status"), "finished");
    // The story holds the events of both tasks. One start and one cancellation together mean that
    // the stopped task never reached micromamba.
    const auto story_lines = story("create-conda-env-lab1");
    EXPECT_EQ(std::ranges::count(story_lines, "lifecycle:started"), 1);
    EXPECT_EQ(std::ranges::count(story_lines, "conda-create-finished:cancelled"), 1);
}

// In these modes the tool does not fail by itself; the check of the prefix afterwards does. The
// exit code in the lifecycle event is therefore null, and both closing events carry the same
// message.
TEST_F(CreateEnvTest, AnEnvironmentThatFailsVerificationIsRolledBack) {
    const struct {
        const char* mode;
        std::string message;
    } cases[] = {
        {"no-python", AppError::conda("未找到 Python 可执行文件: " + (envs / "lab1").string()).fmt_display()},
        {"no-meta", AppError::conda("环境完整性校验失败：未找到 conda-meta 或 Python 可执行文件").fmt_display()},
    };
    for (const auto& [mode, message] : cases) {
        events.clear();
        const ScopedEnv misbehave("ORBIQUILL_STANDIN_MICROMAMBA", mode);
        EXPECT_EQ(create_and_finish(), finished("failed", nullptr, message)) << mode;
        EXPECT_EQ(events.payloads("cli-task-lifecycle").back(), Json({{"task_id", "create-conda-env-lab1"},
                                                                      {"status", "failed"},
                                                                      {"exit_code", nullptr},
                                                                      {"message", message}}));
        EXPECT_TRUE(is_gone(envs / "lab1")) << mode;
        EXPECT_EQ(log.count("已回滚半成品环境目录: " + (envs / "lab1").string()), 1u);
        // The rollback line is the same in both rounds, so the log is emptied to keep the expected
        // count at one.
        log.clear();
    }
}

TEST_F(CreateEnvTest, CreationsOnTwoVolumesAreServedOneAfterTheOther) {
    auto held = sandbox::SANDBOX_WRITE_LOCK.lock();
    ASSERT_THAT(create(), Succeeds());
    // The second creation is sent only once the first is waiting, which fixes their order in the
    // queue before the lock is released.
    await_stage("create-conda-env-lab1", "waitLock");
    ASSERT_THAT(create({{"volumeName", stick.string()}, {"envName", "lab2"}}), Succeeds());
    await_stage("create-conda-env-lab2", "waitLock");
    held.reset();

    const auto second = await_event("conda-create-finished", "create-conda-env-lab2");
    EXPECT_EQ(second, finished("finished", result_for(stick / "Orbiquill/envs/lab2", "lab2"), nullptr,
                               "create-conda-env-lab2"));
    const auto all = events.all();
    // Gives the index of the first matching event, with an empty message matching any. When none
    // matches it gives the size of the list, so a missing finish event of the first task makes the
    // comparison below fail.
    const auto position = [&](const std::string& event, const std::string& task_id, const std::string& message) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            const auto& payload = all[i].payload;
            if (all[i].name == event && payload.value("taskId", "") == task_id &&
                (message.empty() || payload.value("message", "") == message)) {
                return i;
            }
        }
        return all.size();
    };
    EXPECT_LT(position("conda-create-finished", "create-conda-env-lab1", ""),
              position("cli-task-progress", "create-conda-env-lab2", "lockAcquired"));
    const auto calls = tools.calls("micromamba");
    ASSERT_THAT(calls, SizeIs(2));
    // The second call must use the stick's own mamba root, although both tasks went through the
    // same lock.
    EXPECT_THAT(calls[1].env, Contains(Pair("MAMBA_ROOT_PREFIX", (stick / "Orbiquill/mamba").string())));
}

TEST_F(CreateEnvTest, APrefixMadeWhileTheTaskWaitsIsLeftAlone) {
    auto held = sandbox::SANDBOX_WRITE_LOCK.lock();
    ASSERT_THAT(create(), Succeeds());
    await_stage("create-conda-env-lab1", "waitLock");
    // The name was free when the request was checked and is taken while the task waits, so the
    // check has to be repeated under the lock.
    put_file(envs / "lab1/conda-meta/history", "imported\n");
    held.reset();

    EXPECT_EQ(await_event("conda-create-finished", "create-conda-env-lab1"),
              finished("failed", nullptr, "该卷沙箱中已存在名为 'lab1' 的环境，请更换名称"));
    // The failed task did not make this prefix, so it must not roll it back. The history file
    // shows that its content is untouched.
    EXPECT_EQ(file_content(envs / "lab1/conda-meta/history"), "imported\n");
    EXPECT_THAT(story("create-conda-env-lab1"),
                ElementsAre("queuing", "waitLock", "lockAcquired", "conda-create-finished:failed"));
    EXPECT_THAT(tools.calls("micromamba"), IsEmpty());
}

TEST_F(CreateEnvTest, AFailureBeforeTheEngineSendsOnlyTheFinishEvent) {
    auto held = sandbox::SANDBOX_WRITE_LOCK.lock();
    ASSERT_THAT(create(), Succeeds());
    await_stage("create-conda-env-lab1", "waitLock");
    // Works because the folder is still empty. A plain file in its place makes the task fail when
    // it prepares the environment folder, before micromamba.
    fs::remove(envs);
    put_file(envs, "not a folder");
    held.reset();

    const auto end = await_event("conda-create-finished", "create-conda-env-lab1");
    EXPECT_EQ(end.at("status"), "failed");
    // Only the start is compared, because the rest is the system's own description of the error.
    EXPECT_THAT(end.at("message").get<std::string>(), testing::StartsWith("创建环境目录失败: "));
    EXPECT_THAT(story("create-conda-env-lab1"), ElementsAre("queuing", "waitLock", "lockAcquired", "cleanLocks",
                                                            "prepareEnvDir", "conda-create-finished:failed"));
    // The registration may be removed a moment after the finish event, so its end is awaited and
    // not read at once.
    EXPECT_TRUE(eventually([&] { return !registry().is_registered("create-conda-env-lab1"); }));
    EXPECT_THAT(tools.calls("micromamba"), IsEmpty());
}

// micromamba would end with no word of the folder it cannot write: the command names it before anything starts.
TEST_F(CreateEnvTest, ASandboxFolderThatCannotBeWrittenIsNamedBeforeAnythingStarts) {
    for (const auto& folder : {envs, root / "mamba"}) {
        fs::create_directories(folder);
        if (!forbid_writing(folder)) GTEST_SKIP() << "this file system cannot make a folder unwritable";
        const auto reply = create();
        // Write permission comes back before anything is checked, so a failed expectation cannot
        // leave a folder behind that the cleanup is unable to empty.
        allow_writing(folder);
        EXPECT_THAT(reply, FailsWith(IsJson(HasSubstr("沙箱目录不可写，无法创建环境: " + folder.string())))) << folder;
        EXPECT_FALSE(registry().is_registered("create-conda-env-lab1"));
    }
    EXPECT_THAT(tools.calls("micromamba"), IsEmpty());
    EXPECT_THAT(events.payloads("conda-create-finished"), IsEmpty());
}

TEST_F(CreateEnvTest, APipFailureAfterMicromambaKeepsTheEnvironment) {
    // The index does not offer forge3d here, so micromamba succeeds and pip fails. The event then
    // says failed but still carries the result, because the environment is usable and stays.
    const auto end = create_and_finish({{"initialPackages", {"forge3d"}}});
    EXPECT_EQ(end, finished("failed", result_for(envs / "lab1"),
                            AppError::cli_execution(1, "命令返回非零退出状态 (code=1)").fmt_display()));
    EXPECT_THAT(stream_text("create-conda-env-lab1"), HasSubstr("No matching distribution found for forge3d"));
    EXPECT_TRUE(fs::is_directory(envs / "lab1/conda-meta"));

    const auto pip = tools.calls("python");
    ASSERT_THAT(pip, SizeIs(1));
    EXPECT_THAT(pip[0].args,
                ElementsAre("-m", "pip", "install", "--no-input", "--no-user", "--disable-pip-version-check",
                            "--index-url", index.url("/simple"), "forge3d"));
    // These settings keep pip inside the environment: the user's site folder is neither read nor
    // written, PYTHONPATH is emptied, and the cache lies in the sandbox.
    EXPECT_THAT(pip[0].env, AllOf(Contains(Pair("MAMBA_ROOT_PREFIX", (root / "mamba").string())),
                                  Contains(Pair("PYTHONNOUSERSITE", "1")), Contains(Pair("PIP_USER", "0")),
                                  Contains(Pair("PIP_CACHE_DIR", (root / "mamba/pip-cache").string())),
                                  Contains(Pair("PYTHONPATH", ""))));
}

TEST_F(CreateEnvTest, AStopDuringPipKeepsTheEnvironment) {
    index.package("forge3d", "0.4.0");
    const ScopedEnv hang("ORBIQUILL_STANDIN_PYTHON", "hang");
    ASSERT_THAT(create({{"initialPackages", {"forge3d"}}}), Succeeds());
    ASSERT_TRUE(eventually([&] { return stream_text("create-conda-env-lab1").find("hanging") != std::string::npos; }));
    ASSERT_THAT(stop(), Succeeds());
    // Unlike after a pip failure, the result is null here although the environment is kept, so a
    // caller cannot tell from this event that it exists.
    EXPECT_EQ(await_event("conda-create-finished", "create-conda-env-lab1"),
              finished("cancelled", nullptr, "用户取消"));
    EXPECT_TRUE(fs::is_directory(envs / "lab1/conda-meta"));
}

TEST_F(CreateEnvTest, ThePipStepInstallsFromTheIndex) {
    index.package("forge3d", "0.4.0");
    EXPECT_EQ(create_and_finish({{"initialPackages", {"forge3d", "numpy"}}}),
              finished("finished", result_for(envs / "lab1"), nullptr));
    // The installed metadata on disk shows that pip really fetched the package from the local
    // index, beyond merely having been called.
    EXPECT_TRUE(fs::exists(envs / "lab1/lib/python3.11/site-packages/forge3d-0.4.0.dist-info/METADATA"));
    EXPECT_THAT(tools.calls("micromamba").at(0).args,
                ElementsAre("create", "-y", "-p", (envs / "lab1").string(), "python=3.11", "--override-channels", "-c",
                            "conda-forge", "numpy", "pip"));
}

TEST_F(CreateEnvTest, ItsToolsHoldTheSandboxLockWhichIsFreeOnceItEnds) {
    index.package("forge3d", "0.4.0");
    EXPECT_EQ(create_and_finish({{"initialPackages", {"forge3d", "numpy"}}}),
              finished("finished", result_for(envs / "lab1"), nullptr));
    // The tools inherit the open descriptor of the lock file, so the sandbox stays locked for as
    // long as such a process lives.
    EXPECT_EQ(tools.calls("micromamba").at(0).descriptors, holding_the_lock());
    EXPECT_EQ(tools.calls("python").at(0).descriptors, holding_the_lock());
    // The lock may be released slightly after the finish event, so this has to be awaited too.
    EXPECT_TRUE(eventually([&] { return !is_locked(lock_file); }));
}

// Goes from an empty path to a complete environment step by step, so each error is seen while just
// the named part is missing. The interpreter is looked for before conda-meta.
TEST(VerifyEnvIntegrity, NeedsTheInterpreterAndConda_meta) {
    const TempDir dir;
    const auto prefix = dir.path() / "lab1";
    EXPECT_THAT(conda::verify_env_integrity("lab1", prefix),
                FailsWith(IsError(Kind::Conda, "未找到 Python 可执行文件: " + prefix.string())));
    fs::create_directories(prefix / "bin/python");  // a folder is no interpreter
    EXPECT_THAT(conda::verify_env_integrity("lab1", prefix),
                FailsWith(IsError(Kind::Conda, "未找到 Python 可执行文件: " + prefix.string())));
    fs::remove(prefix / "bin/python");
    put_file(prefix / "bin/python3.11", "");
    // The link's target is relative and so resolves inside bin. A linked interpreter is accepted
    // even though the file is empty, because it is looked for and not run, and the result names
    // the link, not its target.
    fs::create_symlink("python3.11", prefix / "bin/python");
    EXPECT_THAT(conda::verify_env_integrity("lab1", prefix),
                FailsWith(IsError(Kind::Conda, "环境完整性校验失败：未找到 conda-meta 或 Python 可执行文件")));
    fs::create_directories(prefix / "conda-meta");
    EXPECT_THAT(conda::verify_env_integrity("lab1", prefix),
                SucceedsWith(conda::CondaCreateResult{"lab1", prefix.string(), (prefix / "bin/python").string()}));
}

TEST(RollbackPartialEnv, RemovesOnlyWhatLiesInTheSandboxEnvs) {
    const TempDir dir;
    const auto sandbox = dir.path() / "Orbiquill";
    const auto outside = dir.path() / "precious";
    put_file(outside / "data", "keep");
    fs::create_directories(sandbox / "envs");
    // Deleting through this link would destroy data outside the sandbox. The rollback must leave
    // both the target and the link alone.
    fs::create_directory_symlink(outside, sandbox / "envs/link");
    put_file(sandbox / "envs/half/conda-meta/x", "");

    conda::rollback_partial_env(sandbox / "envs/link", sandbox);
    EXPECT_EQ(file_content(outside / "data"), "keep");
    EXPECT_TRUE(fs::is_symlink(sandbox / "envs/link"));
    conda::rollback_partial_env(sandbox / "envs/half", sandbox);
    EXPECT_FALSE(fs::exists(sandbox / "envs/half"));
    conda::rollback_partial_env(sandbox / "envs/none", sandbox);  // nothing there: nothing happens
    // A path counts when it is a direct child of envs, whether or not it exists yet. The envs
    // folder itself and anything deeper are refused, so a wrong argument cannot remove all
    // environments at once.
    EXPECT_TRUE(conda::lies_in_sandbox_envs(sandbox / "envs/new", sandbox));
    EXPECT_FALSE(conda::lies_in_sandbox_envs(sandbox / "envs", sandbox));
    EXPECT_FALSE(conda::lies_in_sandbox_envs(sandbox / "envs/half/sub", sandbox));
}

}  // namespace
}  // namespace orbiquill::test

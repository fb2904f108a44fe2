#include "features/environments/import_env_task.h"

#include <fmt/format.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "features/environments/lifecycle_fixture.h"
#include "json/codec.h"
#include "sandbox/sandbox_lock.h"
#include "support/conda_prefix.h"

namespace orbiquill::test {
namespace {

using namespace testing;
using Kind = AppError::Kind;

// Made from the environment's name alone. Tests that import under another name spell out its id,
// such as import-conda-env-first.
constexpr const char* kTaskId = "import-conda-env-lab";

// A file as the export writes it.
std::string manifest_text(const std::string& name, std::vector<conda::EnvDependency> conda,
                          std::vector<conda::EnvDependency> pip = {}) {
    // The final true has the pip block written. With false, as the first test expects of the
    // cleaned file, it is left out.
    return conda::render_env_yaml({.name = name,
                                   .channels = {"conda-forge", "defaults"},
                                   .conda_dependencies = std::move(conda),
                                   .pip_dependencies = std::move(pip),
                                   .source_platform = "linux-64",
                                   .python_version = "3.11",
                                   .requested_only = true},
                                  true);
}

class ImportEnvTest : public LifecycleTest {
protected:
    // Returns once the command has answered. A success only says that the task has started, and
    // the outcome comes later as an event. Unlike merge_patch, update() keeps a null in changes as
    // a value.
    Reply import(const std::string& yaml, const Json& changes = Json::object()) {
        Json payload{{"volumeName", "/"}, {"yamlText", yaml}};
        payload.update(changes);
        return invoke("import_conda_environment_cmd", {{"payload", payload}});
    }

    // Throws when the import is refused, as no end event would come and the wait would be in vain.
    Json import_and_finish(const std::string& yaml, const std::string& task_id = kTaskId) {
        const auto started = import(yaml);
        if (!started) throw std::runtime_error(started.error().dump());
        return await_event("conda-create-finished", task_id);
    }

    Reply stop(const std::string& task_id = kTaskId) { return invoke("stop_cli_task", {{"taskId", task_id}}); }

    // In these tests message is null only for a success, and result is null unless the environment
    // is kept. A pip failure therefore has both.
    static Json finished(const std::string& status, const Json& result, const Json& message,
                         const std::string& task_id = kTaskId) {
        return {{"taskId", task_id}, {"status", status}, {"result", result}, {"message", message}};
    }

    Json result_for(const std::string& name = "lab") const {
        const auto prefix = envs / name;
        return {{"envName", name}, {"prefix", prefix.string()}, {"pythonPath", (prefix / "bin/python").string()}};
    }

    void await_hanging(const std::string& task_id = kTaskId) {
        ASSERT_TRUE(eventually([&] { return stream_text(task_id).find("hanging") != std::string::npos; }));
    }

    // symlink_status looks at the entry itself, so even a link that leads nowhere counts as still
    // there. An error other than absence doesn't count as gone either.
    static bool is_gone(const fs::path& path) {
        std::error_code ignored;
        return fs::symlink_status(path, ignored).type() == fs::file_type::not_found;
    }

    // The files in the data root's `.import`.
    std::vector<std::string> manifests() const {
        // The folder may not exist yet, which counts as no manifests.
        return fs::is_directory(root / ".import") ? names_in(root / ".import") : std::vector<std::string>();
    }

    // The manifest that the import's micromamba was given.
    fs::path manifest_given(std::size_t call = 0) const {
        // Takes the argument after -f. If the call or the flag is missing, at() throws, as the
        // index then lies past the end.
        const auto args = tools.calls("micromamba").at(call).args;
        return args.at(std::distance(args.begin(), std::ranges::find(args, "-f")) + 1);
    }

    // The name of an import's manifest in this process: the environment's name, the process id, a count.
    static Matcher<std::string> own_manifest_name(const std::string& name) {
        // An example is lab.4242-7.environment.yml. The count keeps apart two imports of one name
        // within a process.
        return MatchesRegex(name + "\\." + std::to_string(getpid()) + "-[0-9]+\\.environment\\.yml");
    }

    const std::string lab = manifest_text("lab", {{"python", "3.11"}, {"numpy", "1.26.4"}});
};

TEST_F(ImportEnvTest, CreatesTheEnvironmentFromTheCleanedFileThenInstallsThePipPart) {
    index.package("forge3d", "0.3");
    index.package("torch", "2.1.0");
    // pytorch 2.1.0+cpu covers both the renaming and the cut of the local label: pip is asked for
    // torch==2.1.0 below.
    const auto yaml =
        manifest_text("lab", {{"python", "3.11"}, {"numpy", "1.26.4"}}, {{"forge3d", "0.3"}, {"pytorch", "2.1.0+cpu"}});
    EXPECT_THAT(import(yaml), SucceedsWith(IsJson(R"({"task_id":"import-conda-env-lab"})")));
    EXPECT_THAT(await_event("conda-create-finished", kTaskId),
                IsJson(json::to_compact(finished("finished", result_for(), nullptr))));

    // The whole order is fixed: the lock is held before locks are cleaned and micromamba starts,
    // and the prefix is verified before pip runs in it.
    EXPECT_THAT(story(kTaskId), ElementsAre("queuingImport", "waitLock", "lockAcquired", "cleanLocks",
                                            "solvingFromSpec", "lifecycle:started", "verifyingEnv", "installingPip",
                                            "importEnvDone", "lifecycle:finished", "conda-create-finished:finished"));
    std::vector<std::pair<std::string, double>> stages;
    for (const auto& progress : events.payloads("cli-task-progress")) {
        stages.emplace_back(progress.at("message"), progress.at("progress"));
    }
    // Looks for the fixed stages in any order and allows others between them, as micromamba's own
    // output reports progress too. Those reports have to lie between 0.10, where solving starts,
    // and 0.97, where verifying starts.
    EXPECT_THAT(stages,
                IsSupersetOf({Pair("queuingImport", 0.02), Pair("waitLock", 0.04), Pair("lockAcquired", 0.06),
                              Pair("cleanLocks", 0.07), Pair("solvingFromSpec", 0.10), Pair("任务已启动", 0.02),
                              Pair("verifyingEnv", 0.97), Pair("installingPip", 0.98), Pair("importEnvDone", 1.0)}));
    EXPECT_THAT(stages, Contains(Pair("Solving the environment", AllOf(Gt(0.10), Lt(0.97)))));
    EXPECT_EQ(events.payloads("cli-task-lifecycle").back(),
              Json({{"task_id", kTaskId}, {"status", "finished"}, {"exit_code", 0}, {"message", nullptr}}));

    const auto calls = tools.calls("micromamba");
    // The single call is the create: cleaning the locks doesn't run micromamba.
    ASSERT_THAT(calls, SizeIs(1));
    const auto manifest = manifest_given();
    EXPECT_EQ(manifest.parent_path(), root / ".import");
    EXPECT_THAT(manifest.filename().string(), own_manifest_name("lab"));
    // --override-channels makes the two channels given here the only ones, whatever the user's own
    // configuration lists.
    EXPECT_THAT(calls[0].args, ElementsAre("create", "-y", "-p", (envs / "lab").string(), "-f", manifest.string(),
                                           "--override-channels", "-c", "conda-forge", "-c", "defaults"));
    EXPECT_THAT(calls[0].env, Contains(Pair("MAMBA_ROOT_PREFIX", (root / "mamba").string())));
    // The cleaned manifest: the writer's "pip" line is a conda dependency, the pip block is left out.
    EXPECT_EQ(calls[0].file,
              conda::render_env_yaml({.name = "lab",
                                      .channels = {"conda-forge", "defaults"},
                                      .conda_dependencies = {{"python", "3.11"}, {"numpy", "1.26.4"}, {"pip", ""}},
                                      .pip_dependencies = {{"forge3d", "0.3"}},
                                      .source_platform = "linux-64"},
                                     false));
    EXPECT_THAT(tools.calls("python").at(0).args,
                ElementsAreArray({"-m", "pip", "install", "--no-input", "--no-user", "--disable-pip-version-check",
                                  "--index-url", index.url("/simple").c_str(), "forge3d==0.3", "torch==2.1.0"}));
    EXPECT_TRUE(fs::exists(envs / "lab/lib/python3.11/site-packages/torch-2.1.0.dist-info/METADATA"));
    EXPECT_THAT(manifests(), IsEmpty());
    EXPECT_TRUE(fs::is_directory(root / ".import"));
    EXPECT_FALSE(registry().is_registered(kTaskId));
    // deps=3 counts the conda part alone: python, numpy and the "pip" line.
    EXPECT_EQ(log.count("[import_env][INFO] 准备导入环境 task_id=import-conda-env-lab volume=/ prefix=" +
                        (envs / "lab").string() + " yml=" + manifest.string() + " deps=3"),
              1u);
}

TEST_F(ImportEnvTest, ItsMicromambaAndItsPipHoldTheSandboxLock) {
    index.package("forge3d", "0.3");
    const auto yaml = manifest_text("lab", {{"python", "3.11"}}, {{"forge3d", "0.3"}});
    EXPECT_EQ(import_and_finish(yaml), finished("finished", result_for(), nullptr));
    // Each child holds the lock through a descriptor of its own, so the sandbox stays locked while
    // either one runs. The lock may be given back a little after the last event, hence the polling
    // at the end.
    EXPECT_EQ(tools.calls("micromamba").at(0).descriptors, holding_the_lock());
    EXPECT_EQ(tools.calls("python").at(0).descriptors, holding_the_lock());
    EXPECT_TRUE(eventually([&] { return !is_locked(lock_file); }));
}

TEST_F(ImportEnvTest, WithoutPipSpecsThereIsNoPipStage) {
    EXPECT_EQ(import_and_finish(lab), finished("finished", result_for(), nullptr));
    EXPECT_THAT(story(kTaskId), Not(Contains("installingPip")));
    EXPECT_THAT(tools.calls("python"), IsEmpty());
    const auto record = Json::parse(file_content(envs / "lab/conda-meta/numpy-1.26.4-standin_0.json"));
    EXPECT_EQ(record.at("requested_spec"), "numpy=1.26.4");
}

TEST_F(ImportEnvTest, PipSpecsNameTheIndexsProjects) {
    // An entry without a version becomes the bare project name, and pytorch is renamed in that
    // case too.
    EXPECT_THAT(conda::import_pip_specs({{"forge3d", "0.3"}, {"pytorch", "2.1.0+cpu"}, {"pytorch", ""}, {"h3", ""}}),
                ElementsAre("forge3d==0.3", "torch==2.1.0", "torch", "h3"));
}

TEST_F(ImportEnvTest, RefusesBeforeAnyTask) {
    // An empty folder of that name is enough to count as an existing environment.
    fs::create_directories(envs / "taken");
    const auto bad_name = manifest_text("my lab", {{"python", "3.11"}});
    const struct {
        std::string yaml;
        Json changes;
        std::string message;
    } cases[] = {
        {bad_name, Json::object(),
         "环境名「my lab」不符合沙箱规则，请通过 envNameOverride 指定合法名称（最长 10，字母数字下划线）"},
        {lab, {{"envNameOverride", "taken"}}, "该卷沙箱中已存在名为 'taken' 的环境，请更换名称"},
        {lab, {{"envNameOverride", "lab-1"}}, "环境名称仅允许英文字母、数字和下划线"},
        {"", Json::object(), "请提供 yamlText 或 filePath"},
    };
    for (const auto& [yaml, changes, message] : cases) {
        Json payload{{"volumeName", "/"}, {"yamlText", yaml}};
        payload.update(changes);
        // The direct call shows the error's kind and exact text, and the same payload sent as a
        // command has to be refused as well. Neither may leave an event or start micromamba.
        EXPECT_THAT(conda::import_conda_environment(json::decode<conda::ImportEnvPayload>(payload).value()),
                    FailsWith(IsError(Kind::Conda, message)))
            << message;
        EXPECT_THAT(import(yaml, changes), Not(Succeeds()));
    }
    EXPECT_THAT(events.all(), IsEmpty());
    EXPECT_THAT(tools.calls("micromamba"), IsEmpty());

    // With a valid override the same file goes through, in the array form too.
    ASSERT_THAT(invoke("import_conda_environment_cmd", {{"payload", {"/", nullptr, bad_name, "mylab"}}}), Succeeds());
    EXPECT_EQ(await_event("conda-create-finished", "import-conda-env-mylab").at("status"), "finished");
    EXPECT_EQ(log.count("[import_env][INFO] 清洗警告: 环境名已覆盖为 'mylab'（原清单: 'my lab'）"), 1u);
}

TEST_F(ImportEnvTest, AManifestThatCannotBeWrittenFreesTheId) {
    // The next import's manifest takes the next count.
    ASSERT_EQ(import_and_finish(lab).at("status"), "finished");
    // An import refuses a name whose prefix exists, so the first one's has to go before the name
    // is used again.
    fs::remove_all(envs / "lab");
    const auto given = manifest_given().filename().string();
    // Works out the next manifest's name from the last one. For lab.4242-7.environment.yml the
    // part up to the dash is kept, stoi reads 7 and stops at the dot, and 8 goes into the new
    // name.
    const auto dash = given.find('-');
    const auto next = std::stoi(given.substr(dash + 1));
    const auto manifest = root / ".import" / fmt::format("{}{}.environment.yml", given.substr(0, dash + 1), next + 1);
    // A folder with something in it can be neither opened for writing nor replaced by a file, so
    // the write has to fail.
    fs::create_directories(manifest / "in-the-way");
    events.clear();

    const auto refused = import(lab);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().at("message").get<std::string>(), HasSubstr("写入清洗清单失败 " + manifest.string()));
    // The id must be free again, or the import at the end of this test would be refused as already
    // running.
    EXPECT_FALSE(registry().is_registered(kTaskId));
    EXPECT_THAT(events.all(), IsEmpty());

    fs::remove_all(manifest);
    EXPECT_EQ(import_and_finish(lab).at("status"), "finished");
}

TEST_F(ImportEnvTest, WritesNoManifestThroughAPlantedLink) {
    ASSERT_EQ(import_and_finish(lab).at("status"), "finished");
    fs::remove_all(envs / "lab");
    const auto given = manifest_given().filename().string();
    const auto dash = given.find('-');
    const auto next =
        root / ".import" /
        fmt::format("{}{}.environment.yml", given.substr(0, dash + 1), std::stoi(given.substr(dash + 1)) + 1);
    const auto elsewhere = home.path() / "elsewhere.yml";
    put_file(elsewhere, "theirs");
    // Planted under the name that the next import will use. The import has to put a file of its
    // own in the link's place: micromamba gets the usual text under that name, while the link's
    // target keeps its content.
    fs::create_symlink(elsewhere, next);
    events.clear();

    ASSERT_EQ(import_and_finish(lab).at("status"), "finished");
    EXPECT_EQ(manifest_given(1), next);
    EXPECT_EQ(tools.calls("micromamba").at(1).file, tools.calls("micromamba").at(0).file);
    EXPECT_EQ(file_content(elsewhere), "theirs");
    EXPECT_THAT(manifests(), IsEmpty());
}

TEST_F(ImportEnvTest, RefusesAnImportFolderThatIsALink) {
    const auto elsewhere = home.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(root);
    fs::create_symlink(elsewhere, root / ".import");

    // The message ends with the system's text for ELOOP. The folder behind the link must stay
    // empty, and the refused import must not keep its id.
    const auto refused = import(lab);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().at("message"), AppError::io("无法创建导入缓存目录 " + (root / ".import").string() +
                                                          ": Too many levels of symbolic links")
                                                 .fmt_display());
    EXPECT_THAT(names_in(elsewhere), IsEmpty());
    EXPECT_FALSE(registry().is_registered(kTaskId));
}

TEST_F(ImportEnvTest, AnImportStartedRightAfterAStoppedOneOfTheNameFinishes) {
    const auto hanging = manifest_text("lab", {{"python", "3.11"}, {"standin-hang", ""}});
    for (int trial = 0; trial < 20; ++trial) {
        events.clear();
        ASSERT_THAT(import(hanging), Succeeds());
        await_hanging();
        ASSERT_THAT(stop(), Succeeds());
        // Refused while the stopped one still runs or its prefix is still there; accepted as soon as it is gone.
        ASSERT_TRUE(eventually([&] { return static_cast<bool>(import(lab)); })) << trial;
        // Both imports share one id, so a wait for that id could return the stopped one's event.
        // Counting to two makes sure that both have ended, and the order of the two is checked
        // next.
        ASSERT_TRUE(eventually([&] { return events.payloads("conda-create-finished").size() == 2; })) << trial;
        const auto ends = events.payloads("conda-create-finished");
        EXPECT_EQ(ends[0].at("status"), "cancelled") << trial;
        ASSERT_EQ(ends[1].at("status"), "finished") << trial << ends[1];
        EXPECT_THAT(manifests(), IsEmpty());
        fs::remove_all(envs / "lab");
    }
}

TEST_F(ImportEnvTest, ASecondImportOfARegisteredNameIsRefusedAndLeavesTheFirstsManifest) {
    // Held by the test, so the first import stays at waitLock. Its manifest is already written at
    // that stage.
    auto held = sandbox::SANDBOX_WRITE_LOCK.lock();
    ASSERT_THAT(import(lab), Succeeds());
    await_stage(kTaskId, "waitLock");
    ASSERT_THAT(manifests(), ElementsAre(own_manifest_name("lab")));
    const auto manifest = root / ".import" / manifests().at(0);
    const auto written = file_content(manifest);

    // The content differs, so an overwritten manifest would be noticed.
    const auto other = manifest_text("lab", {{"python", "3.12"}, {"gdal", ""}});
    // The id doesn't depend on the volume: the same name on the second volume is refused as well,
    // and no manifest is left there.
    for (const auto& volume : {std::string("/"), stick.string()}) {
        const auto again = import(other, {{"volumeName", volume}});
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().at("code"), "TASK_ALREADY_RUNNING");
    }
    EXPECT_EQ(file_content(manifest), written);
    EXPECT_THAT(manifests(), SizeIs(1));
    EXPECT_THAT(names_in(stick / "Orbiquill/.import"), IsEmpty());
    held.reset();
    EXPECT_EQ(await_event("conda-create-finished", kTaskId).at("status"), "finished");
}

TEST_F(ImportEnvTest, EveryOutcomeLeavesThePrefixAndTheManifestAsItShould) {
    struct Case {
        std::string name;
        const char* mode;
        // Seconds for a step, or null where the case sets no limit.
        const char* limit;
        bool stop;
        Json expected;
        // False in all four rows, as is manifest_kept: when micromamba's step or the check after
        // it ends badly, both are cleared away. A pip failure, tested further down, keeps both.
        bool prefix_kept;
        bool manifest_kept;
    };
    const auto failure = AppError::cli_execution(1, "命令返回非零退出状态 (code=1)").fmt_display();
    const auto no_python = AppError::conda("未找到 Python 可执行文件: " + (envs / "lab").string()).fmt_display();
    const Case cases[] = {
        {"failing micromamba", "fail", nullptr, false, finished("failed", nullptr, failure), false, false},
        {"stopped", "hang", nullptr, true, finished("cancelled", nullptr, "用户取消"), false, false},
        {"timed out", "hang", "1", false, finished("timeout", nullptr, "导入超时"), false, false},
        {"no python", "no-python", nullptr, false, finished("failed", nullptr, no_python), false, false},
    };
    for (const auto& each : cases) {
        events.clear();
        const ScopedEnv mode("ORBIQUILL_STANDIN_MICROMAMBA", each.mode);
        const ScopedEnv limit("ORBIQUILL_STEP_TIMEOUT_SECS",
                              each.limit ? std::optional<std::string>(each.limit) : std::nullopt);
        // Also shows that the case before has cleaned up, as a prefix left behind or an id still
        // registered would refuse this import.
        ASSERT_THAT(import(lab), Succeeds()) << each.name;
        if (each.stop) {
            await_hanging();
            ASSERT_THAT(stop(), Succeeds());
        }
        EXPECT_EQ(await_event("conda-create-finished", kTaskId), each.expected) << each.name;
        EXPECT_EQ(!is_gone(envs / "lab"), each.prefix_kept) << each.name;
        EXPECT_EQ(!manifests().empty(), each.manifest_kept) << each.name;
        // Checked without polling: the id has to be free by the time the end event arrives.
        EXPECT_FALSE(registry().is_registered(kTaskId));
    }
    // The last lifecycle event belongs to the no-python case, which fails without an exit code.
    EXPECT_EQ(events.payloads("cli-task-lifecycle").back(),
              Json({{"task_id", kTaskId}, {"status", "failed"}, {"exit_code", nullptr}, {"message", no_python}}));
}

TEST_F(ImportEnvTest, APipFailureKeepsTheEnvironmentAndTheManifest) {
    // The index is given no forge3d in this test, so pip finds nothing to install.
    const auto yaml = manifest_text("lab", {{"python", "3.11"}}, {{"forge3d", "0.3"}});
    const auto end = import_and_finish(yaml);
    EXPECT_EQ(end.at("status"), "failed");
    // The status is failed, yet the result names the prefix: the conda part is in place and stays
    // usable, and the manifest is kept with it.
    EXPECT_EQ(end.at("result"), result_for());
    EXPECT_THAT(end.at("message").get<std::string>(), HasSubstr("No matching distribution found for forge3d==0.3"));
    EXPECT_EQ(events.payloads("cli-task-lifecycle").back().at("exit_code"), nullptr);
    EXPECT_TRUE(fs::is_directory(envs / "lab/conda-meta"));
    EXPECT_THAT(manifests(), ElementsAre(own_manifest_name("lab")));
    EXPECT_EQ(log.count("[import_env][ERROR] 导入后 pip 安装失败（环境已保留）: "), 1u);
}

TEST_F(ImportEnvTest, APipThatHangsCannotBeStoppedAndEndsAtTheStepLimit) {
    index.package("forge3d", "0.3");
    const ScopedEnv hang("ORBIQUILL_STANDIN_PYTHON", "hang");
    // Has to leave enough time for the stop below to be tried while pip still hangs.
    const ScopedEnv limit("ORBIQUILL_STEP_TIMEOUT_SECS", "3");
    ASSERT_THAT(import(manifest_text("lab", {{"python", "3.11"}}, {{"forge3d", "0.3"}})), Succeeds());
    await_stage(kTaskId, "installingPip");
    // By the pip stage the task can no longer be stopped, so the answer is TASK_NOT_FOUND and pip
    // runs on to the limit. The end is then "failed", not "timeout", and the environment stays.
    const auto refused = stop();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().at("code"), "TASK_NOT_FOUND");

    const auto end = await_event("conda-create-finished", kTaskId);
    EXPECT_EQ(end.at("status"), "failed");
    EXPECT_EQ(end.at("result"), result_for());
    EXPECT_TRUE(fs::is_directory(envs / "lab/conda-meta"));
}

TEST_F(ImportEnvTest, AQueuedImportWhosePrefixAppearsMeanwhileLeavesItAlone) {
    const ScopedEnv hang("ORBIQUILL_STANDIN_MICROMAMBA", "hang");
    ASSERT_THAT(import(manifest_text("first", {{"python", "3.11"}})), Succeeds());
    // The hanging import keeps the sandbox lock, which leaves lab waiting behind it with its first
    // check for an existing prefix already passed.
    await_hanging("import-conda-env-first");
    ASSERT_THAT(import(lab), Succeeds());
    await_stage(kTaskId, "waitLock");
    // Appears after that check. Once the first import is stopped, lab gets the lock, looks again
    // and gives up. It must not clear the folder away, as it does after a failure of its own,
    // because it didn't create it.
    put_file(envs / "lab/conda-meta/history", "someone else's\n");
    ASSERT_THAT(stop("import-conda-env-first"), Succeeds());

    EXPECT_EQ(await_event("conda-create-finished", kTaskId),
              finished("failed", nullptr, "该卷沙箱中已存在名为 'lab' 的环境，请更换名称"));
    EXPECT_EQ(file_content(envs / "lab/conda-meta/history"), "someone else's\n");
    // The story stops short of cleanLocks, and the one micromamba call counted below is that of
    // the first import.
    EXPECT_THAT(story(kTaskId),
                ElementsAre("queuingImport", "waitLock", "lockAcquired", "conda-create-finished:failed"));
    EXPECT_THAT(manifests(), IsEmpty());
    EXPECT_THAT(tools.calls("micromamba"), SizeIs(1));
    EXPECT_FALSE(registry().is_registered(kTaskId));
}

TEST_F(ImportEnvTest, AStoppedQueuedImportEndsAtOnceWithoutMicromamba) {
    // Held to the end of the test. The import can't get the lock, so its end has to come from the
    // stop alone.
    auto held = sandbox::SANDBOX_WRITE_LOCK.lock();
    ASSERT_THAT(import(lab), Succeeds());
    await_stage(kTaskId, "waitLock");
    ASSERT_THAT(stop(), Succeeds());

    EXPECT_EQ(await_event("conda-create-finished", kTaskId), finished("cancelled", nullptr, "用户取消"));
    EXPECT_THAT(events.payloads("cli-task-lifecycle"),
                ElementsAre(Json{
                    {"task_id", kTaskId}, {"status", "cancelled"}, {"exit_code", nullptr}, {"message", "用户取消"}}));
    EXPECT_THAT(story(kTaskId),
                ElementsAre("queuingImport", "waitLock", "lifecycle:cancelled", "conda-create-finished:cancelled"));
    EXPECT_THAT(manifests(), IsEmpty());
    EXPECT_TRUE(is_gone(envs / "lab"));
    EXPECT_THAT(tools.calls("micromamba"), IsEmpty());
}

TEST_F(ImportEnvTest, StopsThatRaceTheRunEndEachImportExactlyOnce) {
    std::mt19937 random(UnitTest::GetInstance()->random_seed());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(import_and_finish(lab).at("status"), "finished");
    // The length of one full import sets the range of the delays. With a spread of 400 ms a draw
    // of 25 waits 100 ms. The largest draw is 99, so stops fall anywhere from the start to nearly
    // the end.
    const auto spread = std::chrono::steady_clock::now() - started;
    fs::remove_all(envs / "lab");

    for (int i = 0; i < 50; ++i) {
        events.clear();
        ASSERT_THAT(import(lab), Succeeds());
        std::this_thread::sleep_for(spread * (random() % 100) / 100);
        // The reply is ignored, as a stop that comes too late is refused. The end event tells
        // which side won.
        std::ignore = stop();
        const auto end = await_event("conda-create-finished", kTaskId);
        const std::string status = end.at("status");
        ASSERT_THAT(status, AnyOf("finished", "cancelled")) << end;
        // The last event has been sent once the id is free and the manifest gone.
        ASSERT_TRUE(eventually([&] { return !registry().is_registered(kTaskId); }));
        ASSERT_EQ(events.payloads("conda-create-finished").size(), 1u);
        // The prefix has to be there exactly when the import finished, whatever moment the stop
        // hit. A cancelled import that left one would fail here.
        ASSERT_EQ(!is_gone(envs / "lab"), status == "finished") << i;
        ASSERT_THAT(manifests(), IsEmpty());
        fs::remove_all(envs / "lab");
    }
}

TEST_F(ImportEnvTest, AnExportedEnvironmentComesBackTheSame) {
    index.package("forge3d", "0.3");
    // The exported texts are compared, not the folders: libzlib was not requested and numpy's +mkl
    // label is cut, so neither detail is expected in the copy.
    const CondaPrefix original(envs / "orig");
    original.record(conda_record("python", "3.11.9", "h0", {}, {{"requested_spec", "python=3.11"}}))
        .record(conda_record("numpy", "1.26.4+mkl", "py311", {}, {{"requested_spec", "numpy>=1.26"}}))
        .record(conda_record("pip", "1.0.0", "0", {}, {{"requested_spec", "pip"}}))
        .record(conda_record("libzlib", "1.3"))
        .dist_info("forge3d", "0.3");
    // The null path and the false name no target, so nothing is written and only the YAML in the
    // reply is used.
    const auto export_yaml = [&](const std::string& name) {
        const auto exported = invoke("export_conda_environment_cmd",
                                     {{"payload", {name, display(envs / name / "bin/python"), nullptr, false}}});
        if (!exported) throw std::runtime_error(exported.error().dump());
        return exported->at("yaml").get<std::string>();
    };
    const auto first = export_yaml("orig");
    const auto preview = invoke("parse_conda_environment_yml_cmd", {{"payload", {{"yamlText", first}}}});
    ASSERT_THAT(preview, Succeeds());
    // A file that the export wrote has to pass the import's cleaning without a warning.
    EXPECT_THAT(preview->at("warnings"), IsEmpty());

    // orig is taken by its own prefix, so the copy needs another name.
    ASSERT_THAT(import(first, {{"envNameOverride", "copy"}}), Succeeds());
    ASSERT_EQ(await_event("conda-create-finished", "import-conda-env-copy").at("status"), "finished");
    auto second = export_yaml("copy");
    // Only the name may differ between the two texts. "name: copy" has ten characters, which is
    // the length replaced. If the line were missing, find would return npos and replace would
    // throw.
    second.replace(second.find("name: copy"), 10, "name: orig");
    EXPECT_EQ(second, first);
}

}  // namespace
}  // namespace orbiquill::test

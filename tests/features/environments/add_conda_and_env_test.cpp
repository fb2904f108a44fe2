/*
 * Exercises the command that installs the Conda toolchain on a volume and then creates an
 * environment there. A local server plays the download source, and its request list shows whether
 * an installation was attempted. The installation happens within the command call, so its failure
 * is the reply itself, while the creation that follows runs on as a task and ends with an event.
 */
#include "features/environments/add_conda_and_env.h"

#include <future>

#include "features/environments/lifecycle_fixture.h"
#include "sandbox/sandbox_lock.h"

namespace orbiquill::test {
namespace {

using testing::IsEmpty;
using testing::Not;

class CreateWithToolchainTest : public LifecycleTest {
protected:
    // Takes away the micromamba that the base fixture provides, so that the installation has
    // something to do.
    CreateWithToolchainTest() { fs::remove(micromamba); }

    Reply create(Json changes = Json::object()) {
        Json payload{{"isExe", false}, {"volumeName", stick.string()}, {"envName", "lab1"}, {"pythonVersion", "3.11"}};
        // Keys in changes replace the defaults above or are added to them, so a test names only
        // what differs.
        payload.update(changes);
        return invoke("create_conda_and_env_cmd", {{"payload", payload}});
    }

    ToolchainServer toolchain;
};

TEST_F(CreateWithToolchainTest, AVolumeWithCondaIsSentToTheOrdinaryCreation) {
    // The flag in the payload decides here: the fixture has removed micromamba, and the request is
    // still refused as one for a volume that has Conda.
    const auto reply = create({{"isExe", true}});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().at("message"),
              AppError::conda("当前卷已存在 Conda 可执行文件，请直接创建环境").fmt_display());
    EXPECT_THAT(events.all(), IsEmpty());
    EXPECT_EQ(log.count("add_conda_and_env"), 0u);
    EXPECT_THAT(toolchain.requests(), IsEmpty());
}

TEST_F(CreateWithToolchainTest, ABadRequestIsRefusedBeforeTheToolchainIsInstalled) {
    const auto reply = create({{"envName", "1lab"}});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().at("message"), AppError::conda("环境名称不能以数字开头").fmt_display());
    EXPECT_THAT(events.payloads("welcome-env-progress"), IsEmpty());
    EXPECT_THAT(toolchain.requests(), IsEmpty());
}

TEST_F(CreateWithToolchainTest, InstallsTheToolchainThenCreatesTheEnvironment) {
    EXPECT_THAT(create(), SucceedsWith(IsJson(R"({"task_id":"create-conda-env-lab1"})")));
    // No wait is needed, because the command answers only after the installation, whose last
    // progress value is 1.0.
    const auto progress = events.payloads("welcome-env-progress");
    ASSERT_THAT(progress, Not(IsEmpty()));
    EXPECT_EQ(progress.back().at("progress"), 1.0);
    EXPECT_TRUE(fs::exists(micromamba));

    const auto end = await_event("conda-create-finished", "create-conda-env-lab1");
    EXPECT_EQ(end.at("status"), "finished") << end;
    EXPECT_EQ(end.at("result").at("prefix"), (stick / "Orbiquill/envs/lab1").string());
    EXPECT_EQ(log.count("欢迎页工具链就绪，开始在卷 " + stick.string() + " 创建用户环境 env=lab1"), 1u);

    // A complete toolchain is not installed again.
    const auto requests = toolchain.requests();
    EXPECT_TRUE(create({{"envName", "lab2"}}));
    await_event("conda-create-finished", "create-conda-env-lab2");
    // The whole request list is compared, so even a single new query to the server by the second
    // creation would fail the test.
    EXPECT_EQ(toolchain.requests(), requests);
}

TEST_F(CreateWithToolchainTest, TheInstallationWaitsForTheSandboxLock) {
    auto held = sandbox::SANDBOX_WRITE_LOCK.lock();
    // The call blocks until the lock is free, so on this thread, which holds the lock, it would
    // never return. Seeing one waiter proves that the call has reached the lock before the events
    // are checked.
    auto answer = std::async(std::launch::async, [this] { return create(); });
    ASSERT_TRUE(eventually([] { return sandbox::SANDBOX_WRITE_LOCK.waiting() == 1; }));
    EXPECT_THAT(events.payloads("welcome-env-progress"), IsEmpty());
    held.reset();
    EXPECT_THAT(answer.get(), Succeeds());
    EXPECT_THAT(events.payloads("welcome-env-progress"), Not(IsEmpty()));
    // Waits for the task that the answer started, so that it does not outlive the fixture.
    await_event("conda-create-finished", "create-conda-env-lab1");
}

TEST_F(CreateWithToolchainTest, AFailedInstallationIsTheAnswer) {
    const ScopedEnv failing("ORBIQUILL_STANDIN_MICROMAMBA", "fail");
    const auto reply = create();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().at("code"), "CONDA_ENV_ERROR");
    // The environment task was never registered, so a caller must not wait for a finish event
    // after such a reply.
    EXPECT_FALSE(registry().is_registered("create-conda-env-lab1"));
    EXPECT_THAT(events.payloads("conda-create-finished"), IsEmpty());
}

}  // namespace
}  // namespace orbiquill::test

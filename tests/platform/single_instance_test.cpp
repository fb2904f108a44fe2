/*
 * Checks that the launch which claims the instance first keeps it, and that a later launch hands
 * over its arguments and working folder and gets a null claim. The fixture gives a test its own
 * home folder and a promise that the claim's callback fulfils. A test therefore claims first,
 * launches again and then waits for what arrived.
 */
#include "platform/single_instance.h"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>

#include <future>

#include "platform/linux/unique_fd.h"
#include "support/printers.h"
#include "support/recorders.h"
#include "support/temp_home.h"

namespace orbiquill::platform {
namespace {

using namespace test;

class SingleInstanceTest : public testing::Test {
protected:
    std::unique_ptr<InstanceClaim> launch(const Launch& what = {{"orbiquill"}, "/"}) {
        return claim_single_instance(what, [this](Launch later) { received.set_value(std::move(later)); }).value();
    }

    // Fails the test when there is a second one.
    Launch only_launch_received() {
        // A promise gives out its future once, so a test can call this only once.
        auto future = received.get_future();
        if (future.wait_for(kPatience) != std::future_status::ready) throw std::runtime_error("nothing was received");
        return future.get();
    }

    TempHome home;
    std::promise<Launch> received;
};

TEST_F(SingleInstanceTest, ALaterLaunchArrivesUnchanged) {
    // The arguments include an empty one, a line break, a byte that is not valid UTF-8 and one of
    // 300,000 bytes, so neither separators, encoding nor length may alter them.
    const Launch later{{"orbiquill", "", "a b\n模板.oqt", "\xFF", std::string(300'000, 'x')}, "/some/where"};
    const auto first = launch();
    ASSERT_NE(first, nullptr);

    EXPECT_EQ(launch(later), nullptr);
    EXPECT_TRUE(only_launch_received() == later);
}

TEST_F(SingleInstanceTest, WorksWithoutAUsableRuntimeFolderAndUnderALongPath) {
    const ScopedEnv runtime("XDG_RUNTIME_DIR", home.path() / "gone");
    // On Linux a socket address holds 108 bytes, so this state folder's name of 200 characters is
    // already too long for one.
    const ScopedEnv state("XDG_STATE_HOME", home.path() / std::string(200, 'x'));
    const auto first = launch();

    EXPECT_NE(first, nullptr);
    EXPECT_EQ(launch(), nullptr);
    EXPECT_FALSE(fs::exists(home.path() / "gone"));
}

TEST_F(SingleInstanceTest, ALaunchWaitsForAnEndingInstanceAndTakesItsPlace) {
    auto ending = launch();
    ending->stop_receiving();

    // The launch blocks until the ending claim is released, so it needs its own thread; resetting
    // the claim below lets it finish.
    auto next = std::async(std::launch::async, [this] { return launch(); });
    EXPECT_EQ(next.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    ending.reset();
    const auto successor = next.get();
    EXPECT_NE(successor, nullptr);
    EXPECT_EQ(launch(), nullptr);
}

TEST_F(SingleInstanceTest, AnotherUserIsNotListenedTo) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
    const auto first = launch();
    const auto socket_path = home.path() / "run/com.ortwell.orbiquill/instance/socket";
    EXPECT_EQ(fs::status(socket_path.parent_path()).permissions(), fs::perms::owner_all);
    // Opens each folder up to the home, so that file permissions do not stop the connection and
    // the check of the other user is what decides.
    for (auto path = socket_path; path != home.path().parent_path(); path = path.parent_path()) {
        fs::permissions(path, fs::perms::all);
    }

    sockaddr_un address{.sun_family = AF_UNIX};
    socket_path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    const UniqueFd intruder(socket(AF_UNIX, SOCK_STREAM, 0));
    syscall(SYS_setresuid, -1, 65534, -1);  // unlike seteuid, for this thread only
    const int connected = connect(intruder.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    syscall(SYS_setresuid, -1, 0, -1);
    ASSERT_EQ(connected, 0);
    // The size counts the terminating zero, so ten bytes are sent.
    send(intruder.get(), "/intruder", sizeof "/intruder", MSG_NOSIGNAL);
    shutdown(intruder.get(), SHUT_WR);

    EXPECT_EQ(launch({{"orbiquill"}, "/owner"}), nullptr);
    EXPECT_EQ(only_launch_received().cwd, "/owner");
}

}  // namespace
}  // namespace orbiquill::platform

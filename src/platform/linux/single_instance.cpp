// A lock on a private directory elects the instance, which then listens on a Unix socket inside it. The kernel drops
// the lock with the process, so a crash leaves nothing that blocks the next start.
#include "platform/single_instance.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <array>
#include <optional>
#include <sstream>
#include <thread>

#include "error/app_error.h"
#include "platform/folders.h"
#include "platform/linux/unique_fd.h"
#include "util/files.h"

namespace orbiquill::platform {
namespace {

using namespace std::chrono_literals;

// Longer than an instance may take to end.
constexpr auto kClaimPatience = 10s;
constexpr auto kRetryInterval = 20ms;
constexpr timeval kPeerTimeout{.tv_sec = 2};
constexpr std::string_view kAcknowledgement = "ok";

tl::unexpected<std::string> failure(std::string_view what) {
    return tl::unexpected(fmt::format("{}: {}", what, last_system_error().value().message()));
}

// The returned descriptor serves twice: the instance lock is taken on it, and the socket is
// reached through it.
Outcome<UniqueFd> open_meeting_place() {
    OQ_TRY_ASSIGN(const auto parent, app_runtime_dir());
    const auto path = parent / "instance";
    if (const auto made = ensure_directory(path); !made) {
        return tl::unexpected(fmt::format("{}: {}", display(path), made.error().message()));
    }
    UniqueFd directory(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Mode 0700 is set even on a directory that existed before, so that other ordinary users
    // cannot reach the socket inside.
    if (!directory || fchmod(directory.get(), S_IRWXU) != 0) return failure(display(path));
    return directory;
}

class SocketAddress {
public:
    // Through the descriptor, because the directory's own path may be too long for an address.
    explicit SocketAddress(const UniqueFd& directory) {
        // Descriptor 7 gives "/proc/self/fd/7/socket". The address holds only in this process and
        // while that descriptor stays open; the zeroed rest of the array ends the string.
        fmt::format_to(address_.sun_path, "/proc/self/fd/{}/socket", directory.get());
    }

    const char* path() const { return address_.sun_path; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }

private:
    sockaddr_un address_{.sun_family = AF_UNIX};
};

UniqueFd new_socket() {
    return UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

// Without these limits, a peer that connects and then stays silent would block the receiver
// thread, or a launch that is handing over, for good.
void limit_waiting(const UniqueFd& connection) {
    for (const int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        setsockopt(connection.get(), SOL_SOCKET, option, &kPeerTimeout, sizeof kPeerTimeout);
    }
}

// Both sides ask this before they exchange any message. The kernel supplies the credentials, so
// the answer does not depend on what the peer sends.
bool peer_is_same_user(const UniqueFd& connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

// Each side sends one message and then ends its half of the connection.
bool send_message(const UniqueFd& connection, std::string_view message) {
    while (!message.empty()) {
        const auto sent = TEMP_FAILURE_RETRY(send(connection.get(), message.data(), message.size(), MSG_NOSIGNAL));
        if (sent < 0) return false;
        message.remove_prefix(sent);
    }
    return shutdown(connection.get(), SHUT_WR) == 0;
}

// The message is complete when the peer ends its half, which recv reports as 0. An error or a
// timeout discards what has arrived, so that a part is not taken for the whole.
std::optional<std::string> receive_message(const UniqueFd& connection) {
    std::string message;
    std::array<char, 4096> chunk;
    while (const auto size = TEMP_FAILURE_RETRY(recv(connection.get(), chunk.data(), chunk.size(), 0))) {
        if (size < 0) return std::nullopt;
        message.append(chunk.data(), size);
    }
    return message;
}

// The working directory and the arguments, each ended by a zero byte.
std::string encode(const Launch& launch) {
    // A cwd of "/a" with the arguments "x" and "y" becomes /a, x and y with a zero byte after
    // each, the last one included.
    auto message = launch.cwd + '\0';
    for (const auto& argument : launch.argv) message += argument + '\0';
    return message;
}

Launch decode(const std::string& message) {
    Launch launch;
    std::istringstream fields(message);
    std::getline(fields, launch.cwd, '\0');
    // The final zero byte adds no extra argument, because nothing follows it to read, while an
    // empty argument between two zero bytes is kept.
    for (std::string argument; std::getline(fields, argument, '\0');) launch.argv.push_back(argument);
    return launch;
}

// True only once the running instance has acknowledged the launch. Any failure on the way, such as
// a socket that does not exist yet, gives false, and the caller may try again.
bool hand_over(const SocketAddress& address, const Launch& launch) {
    const auto connection = new_socket();
    limit_waiting(connection);
    return connect(connection.get(), address.get(), sizeof(sockaddr_un)) == 0 && peer_is_same_user(connection) &&
           send_message(connection, encode(launch)) && receive_message(connection) == kAcknowledgement;
}

// Holds the lock for as long as it lives. The destructor stops the receiver first, and the lock is
// released afterwards with the members.
class SocketClaim final : public InstanceClaim {
public:
    SocketClaim(UniqueFd lock, UniqueFd listener, std::function<void(Launch)> on_launch)
        : lock_(std::move(lock)),
          listener_(std::move(listener)),
          on_launch_(std::move(on_launch)),
          receiver_([this](std::stop_token stop) { receive_launches(stop); }) {}

    ~SocketClaim() override { stop_receiving(); }

    // Ends the receiving but keeps the lock. It must not be called from on_launch_, which runs on
    // the very thread that is joined here.
    void stop_receiving() override {
        // Only the first request returns true, so the destructor does nothing more after an
        // explicit stop.
        if (!receiver_.request_stop()) return;
        shutdown(listener_.get(), SHUT_RDWR);  // wakes the receiver
        receiver_.join();
        // Closed only after the join, so the receiver cannot call accept on a descriptor number
        // that has been closed or reused.
        listener_.reset();
    }

private:
    // Serves one connection at a time and runs the callback on this thread, so a slow callback
    // holds up the launches behind it.
    void receive_launches(std::stop_token stop) {
        while (!stop.stop_requested()) {
            const UniqueFd connection(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection) {
                // Keeps an accept that fails repeatedly from spinning; after a stop request the
                // loop condition then ends the thread.
                std::this_thread::sleep_for(kRetryInterval);
                continue;
            }
            limit_waiting(connection);
            if (!peer_is_same_user(connection)) continue;
            const auto message = receive_message(connection);
            // A launch that has given up cannot be acknowledged; it tries again, and must not count twice.
            if (message && message->ends_with('\0') && send_message(connection, kAcknowledgement)) {
                on_launch_(decode(*message));
            }
        }
    }

    UniqueFd lock_;
    UniqueFd listener_;
    std::function<void(Launch)> on_launch_;
    // Declared last because the thread starts on construction and uses the members above.
    std::jthread receiver_;
};

}  // namespace

// Yields a claim if this process becomes the instance, null if a running one took the launch, and
// otherwise an error. With a claim, on_launch may be called from another thread even before this
// returns.
Outcome<std::unique_ptr<InstanceClaim>> claim_single_instance(const Launch& launch,
                                                              std::function<void(Launch)> on_launch) {
    OQ_TRY_ASSIGN(auto directory, open_meeting_place());
    const SocketAddress address(directory);

    // The holder of the lock may be just starting, or ending.
    const auto deadline = std::chrono::steady_clock::now() + kClaimPatience;
    while (flock(directory.get(), LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means that another holder has the lock; other errors would not pass with
        // waiting.
        if (errno != EWOULDBLOCK) return failure("cannot lock the instance directory");
        if (hand_over(address, launch)) return nullptr;
        if (std::chrono::steady_clock::now() > deadline) {
            return tl::unexpected<std::string>("the running instance does not answer");
        }
        std::this_thread::sleep_for(kRetryInterval);
    }

    // A socket file left by an earlier instance would make bind fail. Holding the lock shows that
    // no live instance still needs it; that there is often no such file is no error.
    unlink(address.path());
    auto listener = new_socket();
    if (bind(listener.get(), address.get(), sizeof(sockaddr_un)) != 0 || listen(listener.get(), SOMAXCONN) != 0) {
        return failure("cannot listen for later launches");
    }
    // The directory's descriptor carries the lock, so it moves into the claim; closing it here
    // would let a second instance start.
    return std::make_unique<SocketClaim>(std::move(directory), std::move(listener), std::move(on_launch));
}

}  // namespace orbiquill::platform

/*
 * Plants FIFOs, sockets, devices, links and folders at a path and helps tests check how code copes
 * with them. The lists pair a kind with a function, and nothing exists on disk until that function
 * is called with a path. The refusal name depends on what was planted, so it is asked for after
 * planting. A LinkTarget is made before the code under test runs and compared afterwards.
 */
#include "support/odd_files.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <stdexcept>

#include "platform/linux/unique_fd.h"
#include "platform/system.h"
#include "support/recorders.h"

namespace orbiquill::test {
namespace {

void check(bool done, std::string_view what, const fs::path& at) {
    if (!done) throw std::runtime_error(std::string(what) + " " + at.string() + ": " + std::strerror(errno));
}

void make_parent(const fs::path& at) {
    fs::create_directories(at.parent_path());
}

void bind_socket(const fs::path& at) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison is strict because strcpy also writes the terminating NUL: with the 108 bytes
    // that Linux gives sun_path, a path may have at most 107.
    check(at.native().size() < sizeof address.sun_path, "socket path too long", at);
    std::strcpy(address.sun_path, at.c_str());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(socket >= 0, "socket", at);
    // The socket file stays after the descriptor is closed.
    const bool bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    check(bound, "bind", at);
}

}  // namespace

std::vector<OddFile> odd_files() {
    return {
        {"FIFO",
         [](const fs::path& at) {
             make_parent(at);
             check(::mkfifo(at.c_str(), 0600) == 0, "mkfifo", at);
         }},
        {"character device",
         [](const fs::path& at) {
             make_parent(at);
             // Making a device node needs privileges that an ordinary user lacks. The numbers 1
             // and 3 are those of /dev/null, so the link that stands in for the node leads to the
             // same device.
             if (::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) fs::create_symlink("/dev/null", at);
         }},
        {"socket",
         [](const fs::path& at) {
             make_parent(at);
             bind_socket(at);
         }},
        {"link to /dev/zero",
         [](const fs::path& at) {
             make_parent(at);
             fs::create_symlink("/dev/zero", at);
         }},
        {"directory", [](const fs::path& at) { fs::create_directories(at); }},
        {"dangling link",
         [](const fs::path& at) {
             make_parent(at);
             // Nothing creates the file "nothing-here", which is what leaves the link dangling.
             fs::create_symlink(at.parent_path() / "nothing-here", at);
         }},
    };
}

std::string refusal_name(const OddFile& odd, const fs::path& at) {
    // symlink_status does not follow the link, so it tells a real device node from the link that
    // is planted when mknod fails.
    if (odd.kind == "character device") return fs::is_symlink(fs::symlink_status(at)) ? "指向设备的符号链接" : "设备";
    const std::map<std::string, std::string> names{
        {"FIFO", "FIFO"},
        {"socket", "套接字"},
        {"link to /dev/zero", "指向设备的符号链接"},
        {"directory", "目录"},
        {"dangling link", "失效的符号链接"},
        {"link to a file outside", "指向普通文件的符号链接"},
    };
    // A kind without an entry throws std::out_of_range, so a new kind needs a name here too.
    return names.at(odd.kind);
}

std::vector<OddFile> planted_names() {
    auto names = odd_files();
    names.push_back({"link to a file outside", [](const fs::path& at) {
                         // The target lies beside the folder of the link, not in it: for a/b/name
                         // it is a/elsewhere/kept.txt.
                         const auto outside = at.parent_path().parent_path() / "elsewhere" / "kept.txt";
                         make_parent(outside);
                         std::ofstream(outside) << "kept\n";
                         // The mode is set outright so that it does not depend on the umask of
                         // whoever runs the tests.
                         fs::permissions(outside, static_cast<fs::perms>(0644));
                         make_parent(at);
                         fs::create_symlink(outside, at);
                     }});
    return names;
}

LinkTarget::LinkTarget(const fs::path& link) {
    std::error_code error;
    // Without a link target_ stays empty, and expect_unchanged then has nothing to compare.
    if (!fs::is_symlink(fs::symlink_status(link, error))) return;
    // A relative target is resolved against the link's folder. An absolute one replaces the left
    // side of the slash, so it stays as it is.
    target_ = link.parent_path() / fs::read_symlink(link);
    // With an error code, a missing target gives the type not_found instead of an exception. A
    // dangling link is thus expected to dangle still, and a file created through it shows as a
    // changed type.
    status_ = fs::status(*target_, error);
    // Only a regular file is read, since reading a target such as /dev/zero would never end.
    if (fs::is_regular_file(status_)) content_ = file_content(*target_);
}

void LinkTarget::expect_unchanged() const {
    if (!target_) return;
    std::error_code error;
    const auto now = fs::status(*target_, error);
    EXPECT_EQ(now.type(), status_.type()) << *target_;
    EXPECT_EQ(now.permissions(), status_.permissions()) << *target_;
    if (content_) {
        EXPECT_EQ(file_content(*target_), *content_) << *target_;
    }
}

std::string OddFile::stem() const {
    std::string name;
    // GoogleTest takes only letters, digits and underscores in a parameter's name: "link to
    // /dev/zero" becomes "link_to__dev_zero". The cast is needed because isalnum is undefined for
    // negative values of char.
    for (const char c : kind) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

std::string odd_file_name(const testing::TestParamInfo<OddFile>& info) {
    return info.param.stem();
}

void put_padded_file(const fs::path& path, std::string_view content, std::size_t size, char pad) {
    if (content.size() > size) throw std::runtime_error("content larger than " + std::to_string(size));
    make_parent(path);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Padding goes out in pieces of at most 1 MiB, so a large file does not need its whole size in
    // memory: 2.5 MiB of padding takes writes of 1, 1 and 0.5 MiB.
    const std::string chunk(std::size_t{1} << 20, pad);
    for (auto left = size - content.size(); left > 0;) {
        const auto count = std::min(left, chunk.size());
        file.write(chunk.data(), static_cast<std::streamsize>(count));
        left -= count;
    }
    // Closing flushes the buffer, so a write that fails only then still reaches the check.
    file.close();
    check(static_cast<bool>(file), "write", path);
}

bool returns_without_waiting(const std::function<void()>& call, const std::vector<fs::path>& fifos) {
    // A writer let go by a reader that leaves at once must not end the test.
    platform::survive_broken_pipes();
    // The future of std::async waits for its thread when destroyed, so leaving early would not get
    // past a blocked call. It has to be released first.
    auto returned = std::async(std::launch::async, call);
    const bool in_time = returned.wait_for(kPatience) == std::future_status::ready;
    // On Linux, opening a FIFO for reading and writing does not block and gives a waiting open its
    // other end. This repeats every 10 ms because the call may go on to wait at another FIFO or
    // open the same one again.
    while (returned.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        for (const auto& fifo : fifos) const platform::UniqueFd both_ends(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));
    }
    // An exception thrown by the call is rethrown here, on the test's own thread.
    returned.get();
    return in_time;
}

bool forbid_writing(const fs::path& path) {
    if (::geteuid() != 0) {
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
        return true;
    }
    // Root may write whatever the mode bits say, so the immutable attribute is used instead.
    // chattr's exit status shows whether the file system supports it.
    return std::system(("chattr +i '" + path.string() + "' 2>/dev/null").c_str()) == 0;
}

void allow_writing(const fs::path& path) {
    // The attribute goes first, because the mode of an immutable file cannot be changed.
    if (::geteuid() == 0) std::ignore = std::system(("chattr -i '" + path.string() + "' 2>/dev/null").c_str());
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace orbiquill::test

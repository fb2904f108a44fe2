#include "support/odd_files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <stdexcept>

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
             fs::create_symlink(at.parent_path() / "nothing-here", at);
         }},
    };
}

std::string OddFile::stem() const {
    std::string name;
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
    const std::string chunk(std::size_t{1} << 20, pad);
    for (auto left = size - content.size(); left > 0;) {
        const auto count = std::min(left, chunk.size());
        file.write(chunk.data(), static_cast<std::streamsize>(count));
        left -= count;
    }
    file.close();
    check(static_cast<bool>(file), "write", path);
}

}  // namespace orbiquill::test

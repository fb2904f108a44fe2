#include "platform/memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <string>

namespace orbiquill::platform {

tl::expected<UniqueFd, std::error_code> sealed_memory_file(std::string_view name, std::string_view content) {
    const auto failed = [] { return tl::unexpected(std::error_code(errno, std::system_category())); };
    UniqueFd file(::memfd_create(std::string(name).c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file) return failed();
    while (!content.empty()) {
        const auto written = ::write(file.get(), content.data(), content.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0)
            return written < 0 ? failed() : tl::unexpected(std::make_error_code(std::errc::no_space_on_device));
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return failed();
    return file;
}

}  // namespace orbiquill::platform

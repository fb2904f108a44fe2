/*
 * Derives the identifier from the first usable line among an ordered list of files.
 * compute_machine_id chooses the list, and read_machine_id tries its files in order and hands the
 * first non-empty line to hashed. The raw line goes into the digest alone, since the error texts
 * carry a path and a system message but no file content.
 */
#include "features/bundles/machine_id.h"

#include <fmt/format.h>
#include <glib.h>

#include <array>
#include <memory>
#include <optional>

#include "overrides.h"
#include "platform/outside_file.h"
#include "util/files.h"
#include "util/text.h"

namespace orbiquill::changing {
namespace {

constexpr std::size_t kMostBytesRead = 4096;
constexpr std::string_view kDigestPrefix = "orbiquill:";

std::string hashed(std::string_view system_id) {
    const std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(G_CHECKSUM_SHA256),
                                                                          g_checksum_free);
    const std::string input = std::string(kDigestPrefix) + std::string(system_id);
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(input.data()), static_cast<gssize>(input.size()));
    // The digest text belongs to the checksum, so it is copied into the result before the checksum
    // is freed on return.
    return "m_" + std::string(g_checksum_get_string(checksum.get()));
}

}  // namespace

Result<std::string> read_machine_id(std::span<const std::filesystem::path> candidates) {
    std::optional<std::string> read_failure;
    for (const auto& candidate : candidates) {
        const auto content = platform::read_outside_file(candidate, kMostBytesRead);
        if (!content) {
            // The first failure is the one reported, and the loop goes on because a later file may
            // still give an id.
            if (content.error() != std::errc::no_such_file_or_directory && !read_failure) {
                read_failure = fmt::format("{}: {}", display(candidate), content.error().message());
            }
            continue;
        }
        // Without a line end, find gives npos and substr takes the whole text. A file that starts
        // with a line end is passed over, even if its second line has text.
        const auto first_line = text::trim(std::string_view(*content).substr(0, content->find('\n')));
        if (!first_line.empty()) return hashed(first_line);
    }
    if (read_failure) return fail(AppError::config(fmt::format("machine-id read failed: {}", *read_failure)));
    return fail(AppError::config("machine-id not found"));
}

Result<std::string> compute_machine_id() {
    if (const auto replaced = overrides::kMachineIdFile.resolve(); !replaced.empty()) {
        const std::array<std::filesystem::path, 1> only{replaced};
        return read_machine_id(only);
    }
    const std::array<std::filesystem::path, 2> system_files{"/etc/machine-id", "/var/lib/dbus/machine-id"};
    return read_machine_id(system_files);
}

}  // namespace orbiquill::changing

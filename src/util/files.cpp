/*
 * Wraps the standard file calls so that their failures come back as error codes, not as filesystem
 * exceptions. The stream functions take the code from errno through last_system_error, the others
 * from the error_code that the library fills in. Reading text builds on reading bytes and adds a
 * check of the encoding.
 */
#include "util/files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>

#include "util/text.h"

namespace orbiquill {

std::string display(const fs::path& path) {
    return text::to_utf8_lossy(path.string());
}

bool is_file(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

IoResult<void> ensure_directory(const fs::path& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) return tl::unexpected(error);
    return {};
}

IoResult<void> remove_directory_tree(const fs::path& path) {
    std::error_code error;
    // This test follows a link but remove_all does not, which is why a link to a directory is
    // accepted and only the link goes.
    if (fs::is_directory(path, error)) {
        fs::remove_all(path, error);
    } else if (!error) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) return tl::unexpected(error);
    return {};
}

IoResult<std::vector<fs::path>> list_directory(const fs::path& path) {
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    // A failure partway discards the entries found so far, so a caller never gets a partial list
    // as a success.
    if (error) return tl::unexpected(error);
    std::sort(entries.begin(), entries.end());
    return entries;
}

IoResult<std::string> read_file(const fs::path& path, std::size_t max_bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return last_system_error();

    std::string content;
    std::array<char, 64 * 1024> chunk;
    while (file) {
        file.read(chunk.data(), chunk.size());
        if (file.bad()) return last_system_error();
        // The last read usually comes up short and sets the fail bit, yet its bytes count; gcount
        // tells how many there are.
        content.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
        // Checked after each chunk, so memory use exceeds the limit by one chunk at most. With a
        // limit of 10, a file of 10 bytes passes and one of 11 fails.
        if (content.size() > max_bytes) return tl::unexpected(std::make_error_code(std::errc::file_too_large));
    }
    return content;
}

IoResult<std::string> read_text_file(const fs::path& path, std::size_t max_bytes) {
    auto content = read_file(path, max_bytes);
    if (content && !text::is_valid_utf8(*content)) {
        return tl::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    }
    return content;
}

IoResult<void> write_file(const fs::path& path, std::string_view content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return last_system_error();
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes what is still buffered, so an error such as a full disk may show only now;
    // the stream is tested afterwards for that reason.
    file.close();
    if (!file) return last_system_error();
    return {};
}

tl::unexpected<std::error_code> last_system_error() {
    // Call it right after the failing operation, since any library call in between may change
    // errno.
    return tl::unexpected(std::error_code(errno, std::generic_category()));
}

}  // namespace orbiquill

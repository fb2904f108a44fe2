/*
 * Deletes a tree depth first: the contents of a directory go before the directory itself, because
 * a removal takes only an empty one. The recursion shares one tick counter by reference and sends
 * each removal through the current Fs, held in a process-wide atomic pointer. The first failure
 * stops the walk, and what was removed by then stays removed.
 */
#include "features/environments/purge.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <atomic>

namespace orbiquill::conda {
namespace {

Fs default_fs;
// The pointer does not own its target, so an Fs passed to exchange_fs must live until another one
// replaces it.
std::atomic<Fs*> installed_fs{&default_fs};

bool is_not_found(const std::error_code& error) {
    // not_a_directory means that a parent in the path is a plain file, so nothing can exist below
    // it.
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

Result<> io_failure(std::string_view what, const fs::path& path, const std::error_code& error) {
    return fail(AppError::io(fmt::format("{} {}: {}", what, display(path), error.message())));
}

// A directory that its owner may not read, write or enter; failure is left to the removal to report.
void open_up(const fs::path& directory, fs::perms perms) {
    constexpr auto owner_all = fs::perms::owner_all;
    if ((perms & owner_all) == owner_all) return;
    std::error_code ignored;
    // Owner bits are added to the mode and the others kept: 0555 becomes 0755.
    fs::permissions(directory, owner_all, fs::perm_options::add | fs::perm_options::nofollow, ignored);
}

void tick(DeleteProgressReporter* reporter, std::uint64_t& counter, double lower, double upper) {
    if (reporter) report_purge_tick(*reporter, counter, lower, upper);
}

}  // namespace

std::error_code Fs::remove(const fs::path& path) {
    if (::remove(path.c_str()) == 0) return {};
    // errno must be read before any other call can change it.
    return {errno, std::system_category()};
}

Fs& current_fs() {
    return *installed_fs.load();
}

Fs& exchange_fs(Fs& fs) {
    return *installed_fs.exchange(&fs);
}

bool path_present(const fs::path& path) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    // A dangling link counts as present; a path whose metadata cannot be read counts as absent.
    return !error && status.type() != fs::file_type::not_found;
}

Result<> purge_dir_with_progress(const fs::path& path, DeleteProgressReporter* reporter, std::uint64_t& counter,
                                 double lower, double upper) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    // A missing path may be reported with or without an error code, and both forms succeed here
    // without a tick.
    if (error || status.type() == fs::file_type::not_found) {
        if (!error || is_not_found(error)) return {};
        return io_failure("读取元数据失败", path, error);
    }
    Fs& removal = current_fs();
    if (status.type() == fs::file_type::symlink) {
        if (const auto removed = removal.remove(path)) return io_failure("删除符号链接失败", path, removed);
    } else if (status.type() == fs::file_type::directory) {
        // This must precede the listing, which needs read permission, and the removal of entries,
        // which needs write and enter permission.
        open_up(path, status.permissions());
        fs::directory_iterator entries(path, error);
        if (error) return io_failure("读取目录失败", path, error);
        for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
            if (error) return fail(AppError::io(error.message()));
            OQ_TRY(purge_dir_with_progress(entries->path(), reporter, counter, lower, upper));
        }
        // A failed increment turns the iterator into the end one and so leaves the loop. Without
        // this check a half-read directory would pass for a fully emptied one.
        if (error) return fail(AppError::io(error.message()));
        if (const auto removed = removal.remove(path)) return io_failure("删除目录失败", path, removed);
    } else if (const auto removed = removal.remove(path)) {
        return io_failure("删除文件失败", path, removed);
    }
    // Ticks follow the removals, so a directory with two files gives three, its own last.
    tick(reporter, counter, lower, upper);
    return {};
}

}  // namespace orbiquill::conda

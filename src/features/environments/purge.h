// Removing a directory tree entry by entry, with the purge ticker: links are removed as links, never entered, and a
// directory that its owner may not write or enter is opened up first (permissions that root ignores anyway).
#pragma once

#include <cstdint>
#include <system_error>

#include "error/app_error.h"
#include "features/environments/delete_progress.h"
#include "util/files.h"

namespace orbiquill::conda {

// The removals of a purge, which tests replace to make them fail or leave an entry behind.
class Fs {
public:
    virtual ~Fs() = default;
    // Removes one file, link or empty directory.
    virtual std::error_code remove(const fs::path& path);
};

Fs& current_fs();
// Makes `fs` the current one and returns the one it replaces.
Fs& exchange_fs(Fs& fs);

// Paths need no other form here to reach deep trees.
inline fs::path extended_length_path(const fs::path& path) {
    return path;
}

// Whether the path's own metadata (links not followed) can be read.
bool path_present(const fs::path& path);

// Every removed file, link and directory is one tick of the reporter, when there is one. A path that is not there
// counts as removed. Failures are Io: "读取元数据失败", "删除符号链接失败", "读取目录失败", "删除目录失败",
// "删除文件失败" with the path and the system's text, or that text alone for an entry that cannot be read.
[[nodiscard]] Result<> purge_dir_with_progress(const fs::path& path, DeleteProgressReporter* reporter,
                                               std::uint64_t& counter, double lower, double upper);

}  // namespace orbiquill::conda

#include "logs/commands.h"

#include <zip.h>

#include <fmt/ranges.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

#include "logs/log.h"
#include "logs/log_files.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/outside_file.h"
#include "runtime/clock.h"
#include "util/files.h"

namespace orbiquill::logs {
namespace {

constexpr zip_uint32_t kDeflateLevel = 6;
constexpr zip_uint32_t kRegularFileAttributes = 0100644u << 16;
constexpr std::string_view kReadmeName = "README.txt";

struct ArchiveEntry {
    std::string name;
    std::string content;
};

struct LogFiles {
    std::vector<ArchiveEntry> entries;
    std::vector<std::string> notes;  // "<name>: <what was left out>"
};

// The newest records of a log larger than the cap, from the first whole line on.
std::string newest_lines(std::string tail) {
    const auto line_end = tail.find('\n');
    if (line_end != std::string::npos && line_end + 1 < tail.size()) tail.erase(0, line_end + 1);
    return tail;
}

// Only regular files are read, never through a link, and of each at most the rotation size: the end of a larger one,
// where its newest records are. A subdirectory is left out; anything else, and what a large file loses, is noted.
Result<LogFiles> read_log_files() {
    OQ_TRY_ASSIGN(const auto files, list_directory(log_dir()).map_error(AppError::from_io_error));
    LogFiles read;
    const auto note = [&read](const std::string& name, const std::string& what) {
        warn("app", "日志导出略去 {}: {}", name, what);
        read.notes.push_back(fmt::format("{}: {}", name, what));
    };
    for (const auto& file : files) {
        const auto name = display(file.filename());
        auto opened = platform::OutsideFile::open(file, platform::LastLink::Refuse);
        if (!opened &&
            (opened.error() == std::errc::is_a_directory || opened.error() == std::errc::no_such_file_or_directory)) {
            continue;
        }
        if (!opened && platform::is_refusal(opened.error())) {
            const auto entry = platform::look_at(file);
            note(name, entry ? platform::describe(*entry) : opened.error().message());
            continue;
        }
        if (!opened) return fail(AppError::from_io_error(opened.error()));
        const bool large = opened->size() > kRotationSize;
        OQ_TRY_ASSIGN(auto content, opened->read_last(kRotationSize).map_error(AppError::from_io_error));
        if (large) {
            content = newest_lines(std::move(content));
            note(name, fmt::format("大于 {} 字节，只打包了最后 {} 字节", kRotationSize, content.size()));
        }
        read.entries.push_back({name, std::move(content)});
    }
    return read;
}

// The files, and a README first when the folder holds no file to pack or something was left out.
std::vector<ArchiveEntry> archive_entries(LogFiles files) {
    if (files.notes.empty() && files.entries.empty())
        return {{std::string(kReadmeName), "Orbiquill logs directory is empty.\n"}};
    if (files.notes.empty() ||
        std::ranges::find(files.entries, kReadmeName, &ArchiveEntry::name) != files.entries.end()) {
        return std::move(files.entries);
    }
    auto readme = fmt::format(
        "以下条目未打包或未完整打包（只打包普通文件，不跟随符号链接；大于 {} 字节的文件只打包其末尾）:\n{}\n",
        kRotationSize, fmt::join(files.notes, "\n"));
    files.entries.insert(files.entries.begin(), {std::string(kReadmeName), std::move(readme)});
    return std::move(files.entries);
}

// 1980-01-01 00:00 in local time, which is what the format stores.
std::time_t earliest_zip_time() {
    std::tm date{.tm_mday = 1, .tm_year = 80, .tm_isdst = -1};
    return std::mktime(&date);
}

// The entry's content is read when the archive is closed.
bool add_entry(zip_t* archive, const ArchiveEntry& entry) {
    zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    const zip_int64_t index = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    return zip_set_file_compression(archive, index, ZIP_CM_DEFLATE, kDeflateLevel) == 0 &&
           zip_file_set_mtime(archive, index, earliest_zip_time(), 0) == 0 &&
           zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, kRegularFileAttributes) == 0;
}

tl::unexpected<AppError> packing_failed(zip_error_t* error) {
    return fail(AppError::other(fmt::format("打包日志失败: {}", zip_error_strerror(error))));
}

// The archive's bytes, built in memory so that only one careful write puts them on the disk.
Result<std::string> pack(const std::vector<ArchiveEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    const std::unique_ptr<zip_error_t, decltype(&zip_error_fini)> error_guard(&error, zip_error_fini);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> buffer(zip_source_buffer_create(nullptr, 0, 0, &error),
                                                                     zip_source_free);
    if (!buffer) return packing_failed(&error);
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error),
                                                           zip_discard);
    if (!archive) return packing_failed(&error);
    zip_source_keep(buffer.get());  // the archive writes into it when it is closed, and frees it then
    for (const auto& entry : entries) {
        if (!add_entry(archive.get(), entry)) return packing_failed(zip_get_error(archive.get()));
    }
    if (zip_close(archive.get()) != 0) return packing_failed(zip_get_error(archive.get()));
    std::ignore = archive.release();  // freed by the successful close

    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_source_stat(buffer.get(), &status) != 0 || zip_source_open(buffer.get()) != 0) {
        return packing_failed(zip_source_error(buffer.get()));
    }
    std::string bytes(static_cast<std::size_t>(status.size), '\0');
    const auto read = zip_source_read(buffer.get(), bytes.data(), bytes.size());
    zip_source_close(buffer.get());
    if (read < 0 || static_cast<std::size_t>(read) != bytes.size())
        return packing_failed(zip_source_error(buffer.get()));
    return bytes;
}

}  // namespace

std::string get_log_dir() {
    return display(log_dir());
}

Result<std::string> open_log_dir(App& app) {
    const auto directory = log_dir();
    if (const auto made = ensure_private_log_dir()) return fail(AppError::from_io_error(made));
    if (const auto opened = app.opener().open_path(directory); !opened) {
        return fail(AppError::other(fmt::format("无法打开日志目录: {}", opened.error())));
    }
    return display(directory);
}

Result<std::string> export_logs(App& app) {
    const auto path = platform::downloads_dir() / fmt::format("Orbiquill-logs-{}.zip", current_clock().unix_seconds());
    if (const auto made = ensure_private_log_dir()) return fail(AppError::from_io_error(made));
    OQ_TRY(ensure_directory(path.parent_path()).map_error(AppError::from_io_error));

    OQ_TRY_ASSIGN(auto files, read_log_files());
    OQ_TRY_ASSIGN(const auto bytes, pack(archive_entries(std::move(files))));
    // A new file of the user's alone (the logs may hold what a tool printed), renamed over whatever is at the name:
    // a link or a FIFO there is replaced, never written through or waited on.
    if (const auto written = platform::write_file_atomically(path, bytes); !written) {
        return fail(
            AppError::io(fmt::format("无法写入日志归档 {}: {}", display(path), written.error().code.message())));
    }

    if (const auto revealed = app.opener().reveal(path); !revealed) {
        return fail(AppError::other(fmt::format("日志已导出，但无法在文件管理器中定位: {}", revealed.error())));
    }
    info("app", "日志已导出: {}", display(path));
    return display(path);
}

}  // namespace orbiquill::logs

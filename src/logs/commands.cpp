#include "logs/commands.h"

#include <zip.h>

#include <ctime>
#include <memory>
#include <vector>

#include "logs/log.h"
#include "logs/log_files.h"
#include "platform/folders.h"
#include "runtime/clock.h"
#include "util/files.h"

namespace orbiquill::logs {
namespace {

constexpr zip_uint32_t kDeflateLevel = 6;
constexpr zip_uint32_t kRegularFileAttributes = 0100644u << 16;

struct ArchiveEntry {
    std::string name;
    std::string content;
};

Result<std::vector<ArchiveEntry>> read_log_files() {
    OQ_TRY_ASSIGN(const auto files, list_directory(log_dir()).map_error(AppError::from_io_error));
    std::vector<ArchiveEntry> entries;
    for (const auto& file : files) {
        if (!is_file(file)) continue;
        OQ_TRY_ASSIGN(auto content, read_file(file).map_error(AppError::from_io_error));
        entries.push_back({display(file.filename()), std::move(content)});
    }
    if (entries.empty()) entries.push_back({"README.txt", "Orbiquill logs directory is empty.\n"});
    return entries;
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

Result<> write_archive(const fs::path& path, const std::vector<ArchiveEntry>& entries) {
    const auto packing_failed = [](zip_error_t* error) {
        return fail(AppError::other(fmt::format("打包日志失败: {}", zip_error_strerror(error))));
    };

    int code = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
        zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code), zip_discard);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        auto failure = packing_failed(&error);
        zip_error_fini(&error);
        return failure;
    }
    for (const auto& entry : entries) {
        if (!add_entry(archive.get(), entry)) return packing_failed(zip_get_error(archive.get()));
    }
    if (zip_close(archive.get()) != 0) return packing_failed(zip_get_error(archive.get()));
    std::ignore = archive.release();  // freed by the successful close
    return {};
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
    OQ_TRY(write_file(path, "").map_error(AppError::from_io_error));
    // The logs may hold what a tool printed; the archive writer keeps the mode of the file that it replaces.
    if (const auto tightened = make_private_file(path)) return fail(AppError::from_io_error(tightened));

    OQ_TRY_ASSIGN(const auto entries, read_log_files());
    OQ_TRY(write_archive(path, entries));
    if (const auto tightened = make_private_file(path)) return fail(AppError::from_io_error(tightened));

    if (const auto revealed = app.opener().reveal(path); !revealed) {
        return fail(AppError::other(fmt::format("日志已导出，但无法在文件管理器中定位: {}", revealed.error())));
    }
    info("app", "日志已导出: {}", display(path));
    return display(path);
}

}  // namespace orbiquill::logs

/*
 * Locates, reads and writes the settings file, holding no state beyond the location that
 * resolve_settings_path produces. Loading sorts what it finds into missing, usable or damaged, and
 * both the first and the last case end in save_settings with the defaults. Every write takes that
 * one path, which makes the directory first and then swaps in the complete new content.
 */
#include "config/manager.h"

#include "json/codec.h"
#include "logs/log.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/set_aside.h"
#include "runtime/clock.h"
#include "util/files.h"
#include "util/text.h"

namespace orbiquill::config {
namespace {

using platform::EntryKind;

constexpr std::string_view kLogTarget = "config";
// Older than any save in progress, of this process or another.
constexpr std::chrono::minutes kAbandonedAfter{1};
// Far beyond any settings this application writes.
constexpr std::size_t kMaxSettingsBytes = 16 << 20;

// Only a failure of the final replacement gets a message of its own; errors of the earlier steps
// are translated from their I/O code.
Result<> replace_file(const fs::path& path, std::string_view content) {
    return platform::write_file_atomically(path, content).map_error([](const platform::AtomicWriteError& error) {
        return error.step == platform::AtomicWriteError::Step::Replace
                   ? AppError::config("替换配置文件失败: " + error.code.message())
                   : AppError::from_io_error(error.code);
    });
}

fs::path damaged_copy_base(const SettingsLocation& location) {
    // The operator += extends the file name itself, where / would name an entry below the file.
    return fs::path(location.settings_path) += ".damaged";
}

// The damaged file is only replaced once its bytes are safe, and an earlier damaged copy is never overwritten.
Result<> roll_back_to_defaults(const SettingsLocation& location, const platform::ReadEntry& damaged) {
    if (damaged.kind != EntryKind::Directory) {
        // A regular file within the size limit is kept by writing out the bytes already read, and
        // the original stays in place until the save replaces it. An oversized file, a FIFO or a
        // device is moved as it is.
        const auto kept = damaged.kind == EntryKind::Regular && !damaged.too_large
                              ? platform::keep_aside(damaged_copy_base(location), damaged.content)
                              : platform::move_aside(location.settings_path, damaged_copy_base(location));
        // Returning here skips the save, so damaged settings that could not be kept are not
        // overwritten either.
        if (!kept) return fail(AppError::from_io_error(kept.error()));
        logs::warn(kLogTarget, "已备份损坏的配置文件: {}", display(*kept));
    }
    return save_settings(location, AppSettings::defaults());
}

// Why the entry cannot be used as settings, or nothing when it holds them.
std::optional<std::string> damage_of(const platform::ReadEntry& entry, AppSettings& settings) {
    // The order matters: the content is looked at only once the entry is known to be a regular
    // file within the limit. The output parameter is assigned only after a successful parse.
    if (entry.kind != EntryKind::Regular)
        return fmt::format("不是普通文件 ({})", platform::entry_kind_name(entry.kind));
    if (entry.too_large) return fmt::format("文件过大（上限 {} 字节）", kMaxSettingsBytes);
    if (!text::is_valid_utf8(entry.content)) return "不是有效的 UTF-8 文本";
    auto parsed = json::decode_text<AppSettings>(entry.content);
    if (!parsed) return std::move(parsed.error());
    settings = std::move(*parsed);
    return std::nullopt;
}

void remove_abandoned_saves(const SettingsLocation& location) {
    // At 12:05:00 the cutoff is 12:04:00, so a temporary file that another process wrote at
    // 12:04:30 is spared.
    const auto cutoff = current_clock().now() - kAbandonedAfter;
    for (const auto& file : platform::remove_abandoned_temporary_files(location.config_dir, cutoff)) {
        logs::info(kLogTarget, "已清理中断保存留下的临时文件: {}", display(file));
    }
}

}  // namespace

Result<SettingsLocation> resolve_settings_path() {
    const auto directory = platform::app_config_dir();
    if (!directory) return fail(AppError::config("无法解析应用配置目录 (app_config_dir): " + directory.error()));
    SettingsLocation location{*directory, *directory / "settings.json"};
    logs::info(kLogTarget, "配置文件路径: {}", display(location.settings_path));
    return location;
}

Result<AppSettings> load_settings(const SettingsLocation& location) {
    remove_abandoned_saves(location);
    const auto entry = platform::read_if_regular(location.settings_path, kMaxSettingsBytes);
    if (!entry) return fail(AppError::config("读取配置失败: " + entry.error().message()));

    if (entry->kind == EntryKind::Missing) {
        logs::info(kLogTarget, "未检测到配置文件，初始化默认配置");
        // A failed save fails the whole load here, unlike a failed rollback below, which is only
        // logged.
        OQ_TRY(save_settings(location, AppSettings::defaults()));
        return AppSettings::defaults();
    }

    AppSettings settings;
    const auto damage = damage_of(*entry, settings);
    if (!damage) return settings;

    logs::error(kLogTarget, "配置文件损坏，回滚到默认值: {}", *damage);
    // The defaults are returned even when the rollback fails, so a damaged file does not keep the
    // settings from loading. If that file is still in place, the next load goes through the same
    // steps again.
    if (const auto rolled_back = roll_back_to_defaults(location, *entry); !rolled_back) {
        logs::error(kLogTarget, "回滚写盘失败: {}", rolled_back.error().fmt_display());
    }
    return AppSettings::defaults();
}

Result<> save_settings(const SettingsLocation& location, const AppSettings& settings) {
    if (const auto made = ensure_directory(location.config_dir); !made) {
        return fail(AppError::config("无法创建配置目录: " + made.error().message()));
    }
    // OQ_TRY returns early on an error, so the log line below is written only for a completed
    // save.
    OQ_TRY(replace_file(location.settings_path, json::to_pretty(json::encode(settings))));
    logs::info(kLogTarget, "配置已持久化: {}", display(location.settings_path));
    return {};
}

}  // namespace orbiquill::config

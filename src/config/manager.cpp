#include "config/manager.h"

#include "json/codec.h"
#include "logs/log.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "util/files.h"

namespace orbiquill::config {
namespace {

constexpr std::string_view kLogTarget = "config";

Result<> replace_file(const fs::path& path, std::string_view content) {
    return platform::write_file_atomically(path, content).map_error([](const platform::AtomicWriteError& error) {
        return error.step == platform::AtomicWriteError::Step::Replace
                   ? AppError::config("替换配置文件失败: " + error.code.message())
                   : AppError::from_io_error(error.code);
    });
}

// The damaged file is only overwritten once its bytes are safe.
Result<> roll_back_to_defaults(const SettingsLocation& location, std::string_view damaged_content) {
    const auto copy = fs::path(location.settings_path) += ".damaged";
    OQ_TRY(replace_file(copy, damaged_content));
    logs::warn(kLogTarget, "已备份损坏的配置文件: {}", display(copy));
    return save_settings(location, AppSettings::defaults());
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
    if (std::error_code ignored; !fs::exists(location.settings_path, ignored)) {
        logs::info(kLogTarget, "未检测到配置文件，初始化默认配置");
        OQ_TRY(save_settings(location, AppSettings::defaults()));
        return AppSettings::defaults();
    }

    const auto content = read_text_file(location.settings_path);
    if (!content) return fail(AppError::config("读取配置失败: " + content.error().message()));

    auto settings = json::decode_text<AppSettings>(*content);
    if (settings) return std::move(*settings);

    logs::error(kLogTarget, "配置文件损坏，回滚到默认值: {}", settings.error());
    if (const auto rolled_back = roll_back_to_defaults(location, *content); !rolled_back) {
        logs::error(kLogTarget, "回滚写盘失败: {}", rolled_back.error().fmt_display());
    }
    return AppSettings::defaults();
}

Result<> save_settings(const SettingsLocation& location, const AppSettings& settings) {
    if (const auto made = ensure_directory(location.config_dir); !made) {
        return fail(AppError::config("无法创建配置目录: " + made.error().message()));
    }
    OQ_TRY(replace_file(location.settings_path, json::to_pretty(json::encode(settings))));
    logs::info(kLogTarget, "配置已持久化: {}", display(location.settings_path));
    return {};
}

}  // namespace orbiquill::config

/*
 * Resolves a destination, makes sure its folder exists, writes the text to a temporary file next
 * to it and then moves that over the destination. The order matters: until the last move, a
 * package already at the destination is untouched, so a failed write costs nothing but the
 * temporary file. File errors carry the step that failed, and step_text turns that into the
 * message the caller returns.
 */
#include "features/bundles/bundle_output.h"

#include <fmt/format.h>

#include "platform/folders.h"
#include "platform/no_follow_file.h"
#include "util/download_target.h"
#include "util/files.h"
#include "util/text.h"

namespace orbiquill::changing {
namespace {

constexpr std::string_view kDefaultStem = "orbiquill-migrate";
constexpr std::string_view kDefaultExtension = "oqn";

Result<fs::path> destination(const std::string& file_name, const std::optional<std::string>& output_path,
                             bool save_to_downloads, std::string_view extension) {
    // A path of nothing but whitespace counts as no path, so the choice then falls to the
    // Downloads folder.
    if (const std::string chosen(text::trim(output_path.value_or(""))); !chosen.empty()) {
        fs::path path(chosen);
        const auto found = path.extension().string();
        // `found` includes its dot, so a size above 1 rules out both a missing extension and a
        // lone dot. With "oqn", "a.OQN" stays as it is, while "a.txt" and "a" both become "a.oqn".
        if (!(found.size() > 1 && text::equals_ignore_ascii_case(std::string_view(found).substr(1), extension))) {
            path.replace_extension(fmt::format(".{}", extension));
        }
        return fs::absolute(path);
    }
    if (!save_to_downloads) return fail(AppError::other("未指定 outputPath，且未启用 saveToDownloads"));
    return fs::absolute(unused_download_path(platform::downloads_dir(), file_name, kDefaultStem, kDefaultExtension));
}

// The first three steps concern only the temporary file, and Replace only the destination. Move
// leaves the switch for the shared ending, which names both.
std::string step_text(const platform::FileStepError& error, const fs::path& partial, const fs::path& target) {
    using enum platform::FileStepError::Step;
    const auto reason = error.code.message();
    switch (error.step) {
        case Create: return fmt::format("创建临时导出包失败 {}: {}", display(partial), reason);
        case Write: return fmt::format("写入临时导出包失败 {}: {}", display(partial), reason);
        case Sync: return fmt::format("同步临时导出包失败 {}: {}", display(partial), reason);
        case Replace: return fmt::format("无法覆盖已有导出包 {}: {}", display(target), reason);
        case Move: break;
    }
    return fmt::format("提交导出包失败 {} → {}: {}", display(partial), display(target), reason);
}

}  // namespace

Result<std::string> write_bundle_output(std::string_view content, const std::string& file_name,
                                        const std::optional<std::string>& output_path, bool save_to_downloads,
                                        std::string_view extension, platform::Opener& opener) {
    OQ_TRY_ASSIGN(const auto target, destination(file_name, output_path, save_to_downloads, extension));
    const auto folder = target.parent_path();
    if (std::error_code error; fs::create_directories(folder, error), error) {
        return fail(AppError::io(fmt::format("无法创建导出目录 {}: {}", display(folder), error.message())));
    }
    // Staying in the destination's own folder lets the move be a rename within one directory. For
    // "lab.oqs" this gives "lab.oqs.partial".
    const auto partial = folder / fmt::format("{}.{}.partial", target.stem().string(), extension);
    const auto written = platform::write_file_no_follow(partial, content).and_then([&] {
        return platform::move_file_over(partial, target);
    });
    if (!written) return fail(AppError::io(step_text(written.error(), partial, target)));
    // The package is already in place here, so a file manager that fails to open must not turn the
    // export into an error.
    std::ignore = opener.reveal(target);
    return display(target);
}

}  // namespace orbiquill::changing

/*
 * Turns the name and interpreter path of a request into a canonical environment directory, and
 * tells where that directory and its interpreter lie. resolve_env_dir_of works on the path's text
 * first and turns to the disk once the name matches; the place checks expect the canonical
 * directory it returns. They resolve the data root or a volume's sandbox themselves before
 * comparing, so that a link on either side does not hide a match. No state is kept here between
 * calls.
 */
#include "features/environments/env_target.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/volumes.h"
#include "sandbox/locations.h"
#include "sandbox/sandbox_layout.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

std::string last_component(const fs::path& path) {
    const auto name = path.filename().string();
    // A name that is not UTF-8 becomes empty, so it cannot match a non-empty requested name.
    return text::is_valid_utf8(name) ? name : std::string();
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) {
    // Equal spelling is enough and needs no disk access, so two equal paths match even where
    // nothing exists.
    if (std::ranges::equal(a, b)) return true;
    std::error_code error_a;
    std::error_code error_b;
    const auto canonical_a = fs::canonical(a, error_a);
    const auto canonical_b = fs::canonical(b, error_b);
    return !error_a && !error_b && std::ranges::equal(canonical_a, canonical_b);
}

bool is_welcome_env_path(const fs::path& canonical_dir) {
    const fs::path welcome = canonical_or_same(canonical_or_same(sandbox::resolve_data_root()) / "env");
    return same_path(canonical_dir, welcome) || platform::path_within(welcome, canonical_dir);
}

bool lies_in_present_sandbox(const fs::path& canonical_dir) {
    // A root is refused first, because parent_path of `/` is `/` again and names no containing
    // folder.
    if (!canonical_dir.has_parent_path() || canonical_dir == canonical_dir.root_path()) return false;
    const fs::path parent = canonical_dir.parent_path();
    const auto is_envs_of = [&](const fs::path& sandbox_root) {
        std::error_code error;
        const auto envs = fs::canonical(sandbox_root / "envs", error);
        return !error && std::ranges::equal(envs, parent);
    };
    const fs::path data_root = sandbox::resolve_data_root();
    // The data root is tried before the volumes, so its environments are found even when the
    // volume scan fails.
    if (is_envs_of(data_root)) return true;
    const auto volumes = platform::list_mounted_volumes(data_root);
    if (!volumes) return false;
    return std::ranges::any_of(*volumes, [&](const platform::MountedVolume& volume) {
        const auto sandbox = sandbox::select_sandbox_root(volume.mount_paths);
        return sandbox && is_envs_of(*sandbox);
    });
}

Result<fs::path> resolve_env_dir_of(std::string_view name, const fs::path& python, std::string_view link_refusal) {
    if (!python.is_absolute()) return fail(AppError::conda("pythonPath 必须是绝对路径"));
    const auto unresolvable = [] { return fail(AppError::conda("无法从 pythonPath 解析环境目录")); };
    if (!python.has_relative_path() || !python.has_parent_path()) return unresolvable();
    const fs::path folder = python.parent_path();
    fs::path dir = folder;
    const auto folder_name = text::to_ascii_lower(last_component(folder));
    // `/s/envs/demo/bin/python` and `/s/envs/demo/python` both give `/s/envs/demo`.
    if (folder_name == "bin" || folder_name == "scripts") {
        if (folder == folder.root_path()) return unresolvable();
        dir = folder.parent_path();
    }
    if (last_component(dir) != name) {
        return fail(AppError::conda(fmt::format("环境名与路径不一致：期望 '{}'，路径为 {}", name, display(dir))));
    }
    std::error_code error;
    // status follows links, so a link whose target is gone is reported as missing here; a link to
    // something that exists goes on to the link check.
    if (fs::status(dir, error).type() == fs::file_type::not_found || error)
        return fail(AppError::conda(fmt::format("私有环境不存在: {}", name)));
    // symlink_status looks at the entry itself. This has to come before canonical, whose result no
    // longer shows that a link was there.
    const auto own = fs::symlink_status(dir, error);
    if (error) return fail(AppError::conda(fmt::format("无法读取环境 {}: {}", display(dir), error.message())));
    if (own.type() == fs::file_type::symlink) return fail(AppError::conda(std::string(link_refusal)));
    if (own.type() != fs::file_type::directory) {
        return fail(AppError::conda(fmt::format("目标不是环境目录: {}", display(dir))));
    }
    auto canonical = fs::canonical(dir, error);
    if (error) return fail(AppError::conda(fmt::format("无法解析环境路径 {}: {}", display(dir), error.message())));
    return canonical;
}

InterpreterPlace interpreter_place(const fs::path& python, const fs::path& canonical_dir) {
    // Links are resolved first, so a `bin/python` that leads out of the environment counts as
    // Outside.
    const fs::path resolved = canonical_or_same(python);
    if (!platform::path_within(canonical_dir, resolved)) return InterpreterPlace::Outside;
    // The parent must be `bin` itself: `bin/sub/python` is Elsewhere.
    const bool in_bin = std::ranges::equal(resolved.parent_path(), canonical_dir / "bin");
    return in_bin && resolved.filename().string().starts_with("python") ? InterpreterPlace::InBin
                                                                        : InterpreterPlace::Elsewhere;
}

}  // namespace orbiquill::conda

/*
 * Replaces an installed copy of the program with the content of an update package.
 * locate_install() finds the install from the program's path and refuses a copy that is not the
 * user's to change; the InstallSite it returns, with the old marker's file list, then goes to
 * install_package(). That unpacks into a staging folder, checks what the new marker lists, moves
 * the new files beside the old ones and renames them into place. The marker, a JSON list of the
 * install's files, decides what is moved and what is removed.
 */
#include "updater/install.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "json/codec.h"
#include "platform/ownership.h"
#include "platform/system.h"
#include "util/tar.h"

namespace orbiquill::updater {
namespace {

constexpr std::size_t kMaxMarkerBytes = 1 << 20;
// Appended to the whole file name: `bin/app` waits as `bin/app.orbiquill-new` in the same folder.
constexpr std::string_view kBeside = ".orbiquill-new";

struct Marker {
    std::vector<std::string> files;
};

void describe(json::RecordSchema<Marker>& schema) {
    schema.named("InstallMarker", "orbiquill_lib::updater");
    schema.field("files", &Marker::files);
}

AppError managed(std::string_view why) {
    return AppError::config(fmt::format("{} {}", kManagedCopyTag, why));
}

AppError refused(std::string_view why) {
    return AppError::other(fmt::format("更新包被拒绝: {}", why));
}

// Relative, in plain form, with no "..".
bool is_safe_relative(const std::string& text) {
    const fs::path path(text);
    // `bin/../lib/x` is refused here, because its normal form is `lib/x`. `../x` is already in
    // normal form and is caught by the look at its parts, as is `bin/`, whose last part is empty.
    if (text.empty() || path.is_absolute() || path.has_root_name() || path.lexically_normal() != path) return false;
    return std::ranges::none_of(path, [](const fs::path& part) { return part == ".." || part == "." || part.empty(); });
}

// No folder between `root` and `relative` is a link.
bool lies_under_no_link(const fs::path& root, const fs::path& relative) {
    fs::path at = root;
    for (const auto& part : relative.parent_path()) {
        at /= part;
        std::error_code error;
        const auto status = fs::symlink_status(at, error);
        // Nothing can lie below a folder that does not exist, so the walk ends well. This comes
        // before the error test, since a missing path may set `error` too.
        if (status.type() == fs::file_type::not_found) return true;
        if (error || status.type() != fs::file_type::directory) return false;
    }
    return true;
}

Result<Marker> read_marker(const fs::path& path) {
    auto text = read_text_file(path, kMaxMarkerBytes);
    if (!text) return fail(AppError::from_io_error(text.error()));
    auto marker = json::decode_text<Marker>(*text);
    if (!marker) return fail(AppError::other("install.json 无效: " + marker.error()));
    const fs::path marker_path(kMarkerPath);
    // The marker may list itself. Dropping that entry lets install_package() add the marker once,
    // at the end, and keeps it from being removed as an old file.
    std::erase_if(marker->files, [&](const std::string& file) { return fs::path(file) == marker_path; });
    for (const auto& file : marker->files) {
        if (!is_safe_relative(file))
            return fail(AppError::other(fmt::format("install.json 列出了不安全的路径 {}", file)));
    }
    return std::move(*marker);
}

// Every entry below `root` is a folder or a regular file with one name.
bool holds_only_files_and_folders(const fs::path& root) {
    // The iterator does not enter linked folders, and a link is neither type allowed here. A link
    // count other than 1 means that the file has a second name. A failed step ends the loop with
    // `error` set, which counts as a refusal.
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const auto type = it->symlink_status(error).type();
        if (type == fs::file_type::directory) continue;
        if (type != fs::file_type::regular || it->hard_link_count(error) != 1) return false;
    }
    return !error;
}

// Owns the staging folder and removes it on every way out of install_package(), ignoring a
// failure. It cannot be copied, as two owners would delete one folder.
class Staging {
public:
    explicit Staging(fs::path path) : path_(std::move(path)) {}
    ~Staging() { (void)remove_directory_tree(path_); }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace

// Each refusal goes through managed(), which puts kManagedCopyTag in front of the reason.
Result<InstallSite> locate_install(const fs::path& program) {
    if (program.empty()) return fail(managed("the running program cannot be found"));
    const fs::path bin = program.parent_path();
    if (bin.filename() != "bin") return fail(managed("the program does not lie in an install's bin folder"));
    std::error_code error;
    // Links are resolved first, so that the comparison with /usr sees the real folder.
    const fs::path prefix = fs::weakly_canonical(bin.parent_path(), error);
    if (error) return fail(managed("the install's folder cannot be read"));
    // `/usr/local` gives `local` and is refused; `/opt/app` gives `../opt/app` and passes.
    const auto relative_to_usr = prefix.lexically_relative("/usr");
    if (prefix == "/usr" || (!relative_to_usr.empty() && *relative_to_usr.begin() != ".."))
        return fail(managed("the install belongs to the system"));

    const fs::path marker_path = prefix / kMarkerPath;
    if (fs::symlink_status(marker_path, error).type() != fs::file_type::regular)
        return fail(managed("the install carries no marker"));
    // The folders count as well as the files, because replacing a file by rename changes the
    // folder it lies in.
    if (!platform::owned_and_writable(prefix) || !platform::owned_and_writable(marker_path) ||
        !platform::owned_and_writable(marker_path.parent_path()))
        return fail(managed("the install is not the user's to change"));
    auto marker = read_marker(marker_path);
    if (!marker) return fail(managed(marker.error().detail()));
    for (const auto& file : marker->files) {
        const fs::path path = prefix / file;
        if (!lies_under_no_link(prefix, file)) return fail(managed("a file of the install lies under a link"));
        // A listed file that is already missing does not stand in the way of an update.
        if (fs::symlink_status(path, error).type() == fs::file_type::not_found) continue;
        if (!platform::owned_and_writable(path) || !platform::owned_and_writable(path.parent_path()))
            return fail(managed(fmt::format("{} is not the user's to change", file)));
    }
    return InstallSite{prefix, std::move(marker->files)};
}

Result<> install_package(const InstallSite& site, std::string_view package, std::stop_token stop) {
    // The folder lies inside the install so that the later renames stay on one filesystem, where
    // they need no copy. The process id keeps two running processes apart; what an earlier process
    // with the same id left is cleared first.
    const Staging staging(site.prefix / fmt::format(".orbiquill-update-{}", platform::process_id()));
    (void)remove_directory_tree(staging.path());
    // The package is unpacked into a folder of its own, so the archive beside it is not taken for
    // part of the content.
    const fs::path root = staging.path() / "root";
    OQ_TRY(ensure_directory(root).map_error(AppError::from_io_error));
    const fs::path archive = staging.path() / "package.tar.gz";
    OQ_TRY(write_file(archive, package).map_error(AppError::from_io_error));
    // The stop token is used only here: once unpacking is done, the installation runs on to its
    // end or to an error.
    if (const auto unpacked = unpack_tar(archive, root, stop); !unpacked)
        return fail(refused(fmt::format("无法解包 ({})", unpacked.error().reason)));
    if (!holds_only_files_and_folders(root)) return fail(refused("包内含文件与文件夹以外的条目"));

    const fs::path new_marker = root / kMarkerPath;
    std::error_code error;
    if (fs::symlink_status(new_marker, error).type() != fs::file_type::regular)
        return fail(refused("包内缺少 install.json"));
    auto marker = read_marker(new_marker);
    if (!marker) return fail(refused(marker.error().detail()));
    // All listed files are checked before the first one is moved. A file in the package that the
    // marker does not list is not installed and goes with the staging folder.
    for (const auto& file : marker->files) {
        if (fs::symlink_status(root / file, error).type() != fs::file_type::regular)
            return fail(refused(fmt::format("install.json 列出的 {} 不在包内", file)));
        if (!lies_under_no_link(site.prefix, file)) return fail(refused(fmt::format("{} 位于链接之下", file)));
        const fs::path target = site.prefix / file;
        if (fs::symlink_status(target, error).type() != fs::file_type::not_found &&
            !platform::owned_and_writable(target))
            return fail(refused(fmt::format("{} 不可由当前用户替换", file)));
    }

    // Beside the old files first, so that a failure leaves the install as it was.
    std::vector<std::pair<fs::path, fs::path>> placed;  // beside, final
    const auto undo = [&placed] {
        for (const auto& entry : placed) remove_quietly(entry.first);
    };
    auto files = marker->files;
    // The marker goes last, so placed.back() is the marker in the steps below and `placed` is
    // never empty there.
    files.emplace_back(kMarkerPath);
    for (const auto& file : files) {
        const fs::path target = site.prefix / file;
        fs::path beside = target;
        beside += kBeside;
        // A new release may bring folders that the install does not have yet.
        if (const auto made = ensure_directory(target.parent_path()); !made) {
            undo();
            return fail(AppError::from_io_error(made.error()));
        }
        // A file of the same name left by an interrupted run is replaced by this rename.
        fs::rename(root / file, beside, error);
        if (error) {
            undo();
            return fail(AppError::io(fmt::format("无法放置 {}: {}", file, error.message())));
        }
        placed.emplace_back(beside, target);
    }

    // Then over them; the files that only the old marker lists go, and the new marker comes last.
    const auto put = [](const std::pair<fs::path, fs::path>& entry) -> Result<> {
        std::error_code failure;
        // The rename puts the new file under the old name in one step; a program that is running
        // keeps the old file it has open.
        fs::rename(entry.first, entry.second, failure);
        if (failure)
            return fail(AppError::io(fmt::format("无法替换 {}: {}", display(entry.second), failure.message())));
        return {};
    };
    // Stops one short of the end: with three listed files `placed` holds four entries, and i runs
    // from 0 to 2, leaving the marker.
    for (std::size_t i = 0; i + 1 < placed.size(); ++i) {
        OQ_TRY(put(placed[i]));
    }
    // If the old marker lists `bin/app` and `lib/old` and the new one only `bin/app`, just
    // `lib/old` is removed.
    const std::set<std::string> kept(marker->files.begin(), marker->files.end());
    for (const auto& file : site.files) {
        if (!kept.contains(file)) remove_quietly(site.prefix / file);
    }
    // Until this rename the old marker stands, so an update that breaks off earlier still leaves
    // the old file list for the next one.
    OQ_TRY(put(placed.back()));
    return {};
}

}  // namespace orbiquill::updater

/*
 * Streams a tar archive through libarchive and writes its entries below the target with the
 * standard library. Each header is read, its name normalised and checked against the links now on
 * disk, and only then is the entry written, so the checks see what earlier entries have created.
 * Entries other than the wanted member are checked too, and an unacceptable one ends the run.
 */
#include "util/tar.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "error/app_error.h"
#include "runtime/deadline.h"
#include "util/text.h"

namespace orbiquill {
namespace {

using Kind = UnpackError::Kind;
using Status = tl::expected<void, UnpackError>;

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr auto kExecuteBits = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

tl::unexpected<UnpackError> failure(Kind kind, std::string_view reason = {}) {
    // Reasons can hold entry names, which may be arbitrary bytes, so they are made valid UTF-8
    // here.
    return tl::unexpected(UnpackError{kind, text::to_utf8_lossy(reason)});
}

Status written(std::error_code error) {
    if (error) return failure(Kind::Write, error.message());
    return {};
}

// The normal form of a relative path that never climbs above its start.
std::optional<fs::path> enclosed(const fs::path& path) {
    const auto normal = path.lexically_normal();
    // Normalising leaves a ".." only at the front, so looking at the first part is enough:
    // "a/../b" becomes "b", but "a/../../b" becomes "../b" and is refused. An empty name is
    // refused as well.
    if (normal.empty() || normal.has_root_path() || *normal.begin() == "..") return std::nullopt;
    // Drops a trailing slash, so that "dir/" and "dir" give the same name.
    return normal.has_filename() ? normal : normal.parent_path();
}

// A ".." after a name is refused: that name may be a link, so the text does not tell where the ".." leads.
bool link_stays_inside(const fs::path& link, const fs::path& destination) {
    const auto is_parent = [](const fs::path& part) { return part == ".."; };
    // The destination is resolved from the link's own directory. For a link "a/b/link", "../c"
    // gives "a/c" and passes, while "../../../c" gives "../c" and fails. An absolute destination
    // replaces the whole path and is refused for its root.
    return std::is_partitioned(destination.begin(), destination.end(), is_parent) &&
           enclosed(link.parent_path() / destination);
}

fs::path path_of(const char* text) {
    return text ? text : "";
}

class Unpacker {
public:
    Unpacker(fs::path target, std::stop_token stop) : target_(std::move(target)), stop_(std::move(stop)) {
        // libarchive recognises only the formats and filters enabled here, so another compression
        // would have to be added to these lines.
        archive_read_support_format_tar(reader_.get());
        archive_read_support_filter_gzip(reader_.get());
        archive_read_support_filter_bzip2(reader_.get());
    }

    Status unpack(const fs::path& archive, const std::optional<fs::path>& member) {
        if (archive_read_open_filename(reader_.get(), archive.c_str(), kBlockSize) != ARCHIVE_OK) {
            return reader_failure(Kind::Open);
        }
        while (true) {
            // Asked before each header as well as before each block of content, so an archive of
            // many empty entries can be stopped too.
            OQ_TRY(may_go_on());
            archive_entry* entry = nullptr;
            const int result = archive_read_next_header(reader_.get(), &entry);
            if (result == ARCHIVE_EOF) return {};
            // A warning only says that a name is not in the locale's encoding.
            if (result != ARCHIVE_OK && result != ARCHIVE_WARN) return reader_failure(Kind::Read);

            const auto raw_name = path_of(archive_entry_pathname(entry));
            const auto name = enclosed(raw_name);
            if (!name || !is_safe(entry, *name)) return failure(Kind::UnsafeEntry, raw_name.string());
            // The entry's name is in normal form but `member` is compared as given: "bin/tool"
            // matches an entry "./bin/tool", whereas "./bin/tool" matches nothing.
            if (!member || *member == *name) OQ_TRY(write_entry(entry, target_ / *name));
        }
    }

private:
    tl::unexpected<UnpackError> reader_failure(Kind kind) const {
        const char* reason = archive_error_string(reader_.get());
        return failure(kind, reason ? reason : "");
    }

    Status may_go_on() const {
        if (stop_.stop_requested()) return failure(Kind::Stopped);
        if (deadline_.passed()) return failure(Kind::TimedOut);
        return {};
    }

    // Tests every leading part of the name in turn: for "a/b/c" these are "a", "a/b" and "a/b/c"
    // below the target. Parts that do not exist yet are no links, and the target itself is not
    // tested.
    bool passes_a_link(const fs::path& name) const {
        fs::path path = target_;
        std::error_code ignored;
        return std::any_of(name.begin(), name.end(),
                           [&](const fs::path& part) { return fs::is_symlink(path /= part, ignored); });
    }

    bool is_safe(archive_entry* entry, const fs::path& name) const {
        // A directory is checked down to its last part, because creating directories accepts an
        // existing link to one and later entries would land behind it.
        if (archive_entry_filetype(entry) == AE_IFDIR) return !passes_a_link(name);
        // For the rest only the parents matter, since whatever has the name itself is removed
        // before writing. "." is the target, which only a directory entry may name.
        if (name == "." || passes_a_link(name.parent_path())) return false;
        if (const char* hard_link = archive_entry_hardlink(entry)) {
            const auto original = enclosed(hard_link);
            // The original must not be a symbolic link either: a relative one would lead somewhere
            // else when hard-linked into another directory.
            return original && !passes_a_link(*original);
        }
        if (archive_entry_filetype(entry) == AE_IFLNK) {
            return link_stays_inside(name, path_of(archive_entry_symlink(entry)));
        }
        return archive_entry_filetype(entry) == AE_IFREG;
    }

    Status write_entry(archive_entry* entry, const fs::path& path) {
        const bool is_directory = archive_entry_filetype(entry) == AE_IFDIR;
        std::error_code error;
        fs::create_directories(is_directory ? path : path.parent_path(), error);
        if (error || is_directory) return written(error);

        // Replaced rather than overwritten, which would write through a link.
        fs::remove(path, error);
        // Removing a missing file is no error, but a directory that still has content is one and
        // ends the unpacking.
        OQ_TRY(written(error));
        if (const char* hard_link = archive_entry_hardlink(entry)) {
            // The original must already be in the target, from an earlier entry or from before;
            // otherwise this fails as a write error. The name passed `enclosed` in is_safe, so the
            // optional holds a value.
            fs::create_hard_link(target_ / *enclosed(hard_link), path, error);
        } else if (archive_entry_filetype(entry) == AE_IFLNK) {
            fs::create_symlink(path_of(archive_entry_symlink(entry)), path, error);
        } else {
            OQ_TRY(write_content(path));
            const auto execute = static_cast<fs::perms>(archive_entry_perm(entry)) & kExecuteBits;
            // Adds to the permissions the new file got by default: an archived 0750 turns 0644
            // into 0754.
            if (execute != fs::perms::none) fs::permissions(path, execute, fs::perm_options::add, error);
        }
        return written(error);
    }

    // Copies the current entry's content block by block; a size of zero marks its end. When it is
    // stopped or fails midway, the part already written stays on disk.
    Status write_content(const fs::path& path) {
        std::ofstream file(path, std::ios::binary);
        while (file) {
            OQ_TRY(may_go_on());
            const auto size = archive_read_data(reader_.get(), block_.data(), block_.size());
            if (size < 0) return reader_failure(Kind::Read);
            if (size == 0) break;
            file.write(block_.data(), size);
        }
        if (file) file.close();
        // Covers a failed open, write or close alike, as each leaves the stream in a failed state.
        return file ? Status() : written(last_system_error().value());
    }

    fs::path target_;
    std::stop_token stop_;
    // Set when the Unpacker is made, so one limit spans the whole archive, not each entry.
    Deadline deadline_{kUnpackLimit};
    std::unique_ptr<archive, decltype(&archive_read_free)> reader_{archive_read_new(), archive_read_free};
    std::vector<char> block_ = std::vector<char>(kBlockSize);
};

}  // namespace

Status unpack_tar(const fs::path& archive, const fs::path& target, std::stop_token stop,
                  const std::optional<fs::path>& member) {
    return Unpacker(target, std::move(stop)).unpack(archive, member);
}

}  // namespace orbiquill

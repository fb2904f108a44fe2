/*
 * Writes tar archives through libarchive into a string. make_tar sets up the format and filter,
 * passes each entry to add, and closes the writer, while libarchive hands the finished bytes to
 * append. Names and link targets are passed on without checks of their own, so a test can describe
 * entries that an unpacker should refuse.
 */
#include "support/tar_builder.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace orbiquill::test {
namespace {

la_ssize_t append(archive*, void* bytes, const void* block, std::size_t size) {
    static_cast<std::string*>(bytes)->append(static_cast<const char*>(block), size);
    // Returning the full size tells libarchive that the whole block was taken.
    return static_cast<la_ssize_t>(size);
}

void add(archive* writer, const TarEntry& source) {
    using enum TarEntry::Type;
    const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> owned(archive_entry_new(), archive_entry_free);
    archive_entry* entry = owned.get();
    archive_entry_set_pathname(entry, source.name.c_str());
    // Every entry starts as a regular file, and the cases below replace the type where needed.
    // Setting the type keeps the permissions.
    archive_entry_set_mode(entry, AE_IFREG | source.permissions);
    switch (source.type) {
        case File: archive_entry_set_size(entry, static_cast<la_int64_t>(source.data.size())); break;
        case Directory: archive_entry_set_filetype(entry, AE_IFDIR); break;
        case Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
        case HardLink: archive_entry_set_hardlink(entry, source.data.c_str()); break;
        case Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, source.data.c_str());
            break;
    }
    // libarchive's codes fall with severity, so a warning passes and only a failed or fatal result
    // throws.
    if (archive_write_header(writer, entry) < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(writer));
    if (source.type == File) archive_write_data(writer, source.data.data(), source.data.size());
}

}  // namespace

std::string make_tar(const std::vector<TarEntry>& entries, Compression compression) {
    std::string bytes;
    const std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
    archive_write_set_format_pax_restricted(writer.get());
    // A last block of 1 byte means that the output is not padded to a full block.
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    if (compression == Compression::Gzip) archive_write_add_filter_gzip(writer.get());
    if (compression == Compression::Bzip2) archive_write_add_filter_bzip2(writer.get());
    // The writer keeps the address of the string, which is declared first so that it outlives the
    // writer.
    archive_write_open(writer.get(), &bytes, nullptr, append, nullptr);
    for (const auto& entry : entries) add(writer.get(), entry);
    // Closing writes the end of the archive and flushes the filter, so it must come before the
    // string is returned.
    archive_write_close(writer.get());
    return bytes;
}

}  // namespace orbiquill::test

// Builds tar archives in memory, hostile ones included.
#pragma once

#include <string>
#include <vector>

namespace orbiquill::test {

struct TarEntry {
    // A Fifo has no factory function below and is built as an aggregate, such as
    // {TarEntry::Type::Fifo, "pipe"}.
    enum class Type { File, Directory, Symlink, HardLink, Fifo };

    static TarEntry file(std::string name, std::string content) { return {Type::File, name, content, 0644}; }
    static TarEntry program(std::string name, std::string content) { return {Type::File, name, content, 0755}; }
    static TarEntry directory(std::string name) { return {Type::Directory, name}; }
    static TarEntry symlink(std::string name, std::string target) { return {Type::Symlink, name, target}; }
    static TarEntry hard_link(std::string name, std::string target) { return {Type::HardLink, name, target}; }

    Type type;
    std::string name;
    // Stays empty for a directory.
    std::string data;  // a file's content or a link's target
    // Applies where no mode is given, as for directories and links. file() sets 0644 instead,
    // without the execute bits.
    int permissions = 0755;
};

enum class Compression { None, Gzip, Bzip2 };

std::string make_tar(const std::vector<TarEntry>& entries, Compression compression = Compression::Gzip);

}  // namespace orbiquill::test

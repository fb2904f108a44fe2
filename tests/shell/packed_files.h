#pragma once

#include <map>
#include <vector>

#include "shell/assets.h"
#include "shell/pack/compress.h"

namespace orbiquill::test {

// An asset table made at run time, from contents by key.
class PackedFiles {
public:
    explicit PackedFiles(std::map<std::string, std::string> files) : files_(std::move(files)) {
        for (auto& [key, content] : files_) table_.push_back({key, content = shell::compress(content)});
    }
    PackedFiles(const PackedFiles&) = delete;

    shell::AssetTable table() const { return table_; }

private:
    std::map<std::string, std::string> files_;
    std::vector<shell::PackedFile> table_;
};

}  // namespace orbiquill::test

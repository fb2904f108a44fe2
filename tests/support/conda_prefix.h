// Conda environment folders made up for a test: conda-meta records, a history file, an interpreter and the
// metadata folders that pip leaves in site-packages. These throw when they fail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json.h"
#include "support/temp_home.h"

namespace orbiquill::test {

// A record of the form conda writes, with what is given; `patch` is merged over it (null removes a member).
Json conda_record(std::string_view name, std::string_view version, std::string_view build = "0",
                  const std::vector<std::string>& depends = {}, const Json& patch = Json::object());

class CondaPrefix {
public:
    // Creates conda-meta and, unless told otherwise, bin/python.
    explicit CondaPrefix(fs::path prefix, bool with_python = true);

    const fs::path& path() const { return prefix_; }
    fs::path meta() const { return prefix_ / "conda-meta"; }

    // conda-meta/<name>-<version>-<build>.json.
    const CondaPrefix& record(const Json& record) const;
    const CondaPrefix& package(std::string_view name, std::string_view version,
                               const std::vector<std::string>& depends = {}) const;
    // Any file of conda-meta, as given.
    const CondaPrefix& meta_file(std::string_view file_name, std::string_view content) const;
    const CondaPrefix& history(std::string_view content) const;
    // <site>/<name>-<version>.dist-info/METADATA; `site` is relative to the prefix.
    const CondaPrefix& dist_info(std::string_view name, std::string_view version,
                                 std::string_view site = "lib/python3.11/site-packages") const;

private:
    fs::path prefix_;
};

}  // namespace orbiquill::test

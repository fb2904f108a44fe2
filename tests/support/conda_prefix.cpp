/*
 * Writes the files of a Conda environment straight to disk, so that no conda has to run. Records,
 * packages and the history all pass through meta_file into conda-meta, while dist_info writes
 * below a site folder. The writers return the object itself, so calls can be chained.
 */
#include "support/conda_prefix.h"

#include <fmt/format.h>

namespace orbiquill::test {

Json conda_record(std::string_view name, std::string_view version, std::string_view build,
                  const std::vector<std::string>& depends, const Json& patch) {
    Json record = {
        {"build", build},
        {"build_number", 0},
        {"channel", "https://conda.anaconda.org/conda-forge/linux-64"},
        {"depends", depends},
        {"files", {fmt::format("lib/{}/__init__.py", name)}},
        {"license", "BSD-3-Clause"},
        {"name", name},
        {"size", 1000},
        {"url", fmt::format("https://conda.anaconda.org/conda-forge/linux-64/{}-{}-{}.conda", name, version, build)},
        {"version", version},
    };
    // Members are replaced or dropped one by one: {"size": null, "license": "MIT"} removes the
    // size and changes the license. An array such as "depends" is replaced whole.
    record.merge_patch(patch);
    return record;
}

CondaPrefix::CondaPrefix(fs::path prefix, bool with_python) : prefix_(std::move(prefix)) {
    fs::create_directories(meta());
    if (with_python) put_file(prefix_ / "bin/python", "");
}

const CondaPrefix& CondaPrefix::record(const Json& record) const {
    const auto field = [&record](const char* key) {
        // The "x" goes only into the file name, so incomplete records can be written as given:
        // {"name": "numpy"} lands in numpy-x-x.json.
        return record.contains(key) && record[key].is_string() ? record[key].get<std::string>() : "x";
    };
    return meta_file(fmt::format("{}-{}-{}.json", field("name"), field("version"), field("build")), record.dump(2));
}

const CondaPrefix& CondaPrefix::package(std::string_view name, std::string_view version,
                                        const std::vector<std::string>& depends) const {
    // The build is fixed at "0", so numpy 1.26 becomes numpy-1.26-0.json.
    return record(conda_record(name, version, "0", depends));
}

const CondaPrefix& CondaPrefix::meta_file(std::string_view file_name, std::string_view content) const {
    put_file(meta() / file_name, content);
    return *this;
}

const CondaPrefix& CondaPrefix::history(std::string_view content) const {
    return meta_file("history", content);
}

const CondaPrefix& CondaPrefix::dist_info(std::string_view name, std::string_view version,
                                          std::string_view site) const {
    put_file(prefix_ / site / fmt::format("{}-{}.dist-info", name, version) / "METADATA",
             fmt::format("Metadata-Version: 2.1\nName: {}\nVersion: {}\n", name, version));
    return *this;
}

}  // namespace orbiquill::test

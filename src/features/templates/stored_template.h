// A user's own environment template, as the local database keeps it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/fwd.h"

namespace orbiquill::conda {

struct StoredCustomTemplate {
    std::string id;
    std::string name;  // the text entered last, shown when no entry of `names` applies
    std::string description;
    std::string python_version;
    std::vector<std::string> package_names;
    // By language code.
    std::optional<std::map<std::string, std::string>> names;
    std::optional<std::map<std::string, std::string>> descriptions;

    bool operator==(const StoredCustomTemplate&) const = default;
};
// Also read from an array of five to seven values: the two maps may be left off.
void describe(json::RecordSchema<StoredCustomTemplate>& schema);

// The file in which earlier versions kept the custom templates.
struct CustomTemplatesFile {
    std::vector<StoredCustomTemplate> templates;
};
void describe(json::RecordSchema<CustomTemplatesFile>& schema);

}  // namespace orbiquill::conda

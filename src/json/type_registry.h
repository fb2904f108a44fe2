// Descriptions of the named types that commands take and return; the interface's bindings are generated from them.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace orbiquill::json {

// Whether a type is met in a value that the backend reads or in one that it writes.
enum class Use { Read, Written };

struct FieldDescription {
    std::string key;
    std::string type;  // a TypeScript type expression
    std::string doc;
    bool may_be_absent = false;   // when read
    bool may_be_omitted = false;  // when written
};

// A record (with fields) or an enumeration (with variants).
struct NamedType {
    std::string name;
    std::string module_path;
    std::string doc;
    std::vector<FieldDescription> fields;
    std::vector<std::string> variants;
    bool written = false;  // occurs in at least one result
};

using TypeRegistry = std::map<std::string, NamedType>;

}  // namespace orbiquill::json

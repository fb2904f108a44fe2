#include "json/json.h"

#include <nlohmann/json.hpp>

namespace orbiquill::json {

std::string to_compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace orbiquill::json

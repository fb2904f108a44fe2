#include "json/codec.h"

#include <fmt/format.h>

#include <algorithm>

#include "logs/redact.h"
#include "util/text.h"

namespace orbiquill::json {
namespace {

constexpr std::size_t kMaxQuotedChars = 64;

std::string describe_value(const Json& value) {
    if (value.is_null()) return "null";
    if (value.is_array()) return "sequence";
    if (value.is_object()) return "map";
    if (value.is_string()) {
        return "string " + text::debug_quote(logs::echo_input(value.get_ref<const std::string&>(), kMaxQuotedChars));
    }
    const auto kind = value.is_boolean() ? "boolean" : value.is_number_float() ? "floating point" : "integer";
    return fmt::format("{} `{}`", kind, to_compact(value));
}

template <class T>
DecodeStatus read_if(bool matches, const Json& value, T& out, std::string_view expected) {
    if (!matches) return tl::unexpected(DecodeError::invalid_type(value, expected));
    value.get_to(out);
    return {};
}

}  // namespace

DecodeError DecodeError::invalid_type(const Json& found, std::string_view expected) {
    return {fmt::format("invalid type: {}, expected {}", describe_value(found), expected)};
}

DecodeError DecodeError::invalid_value(const Json& found, std::string_view expected) {
    return {fmt::format("invalid value: {}, expected {}", describe_value(found), expected)};
}

DecodeError DecodeError::inside(std::string key) && {
    path.insert(path.begin(), std::move(key));
    return std::move(*this);
}

DecodeStatus Codec<bool>::read(const Json& value, bool& out) {
    return read_if(value.is_boolean(), value, out, "a boolean");
}

DecodeStatus Codec<std::string>::read(const Json& value, std::string& out) {
    return read_if(value.is_string(), value, out, "a string");
}

DecodeStatus Codec<double>::read(const Json& value, double& out) {
    return read_if(value.is_number(), value, out, "f64");
}

void NamedSchema::named(std::string name, std::string module_path, std::string doc) {
    description_.name = std::move(name);
    description_.module_path = std::move(module_path);
    description_.doc = std::move(doc);
}

UntypedRecordSchema::Field& UntypedRecordSchema::Field::defaulted() {
    description_.may_be_absent = true;
    return *this;
}

UntypedRecordSchema::Field& UntypedRecordSchema::Field::omitted_when_null() {
    description_.may_be_omitted = true;
    return *this;
}

Json UntypedRecordSchema::write(const void* record) const {
    Json::object_t members;
    members.reserve(fields_.size());
    for (const auto& field : fields_) {
        Json value = field.write_(record);
        if (value.is_null() && field.description_.may_be_omitted) continue;
        members.emplace_back(field.description_.key, std::move(value));
    }
    return members;
}

DecodeStatus UntypedRecordSchema::read(const Json& value, void* record) const {
    if (value.is_array() && reads_array_) return read_array(value, record);
    if (!value.is_object()) return tl::unexpected(DecodeError::invalid_type(value, "struct " + description_.name));

    const Field* missing = nullptr;
    for (const auto& field : fields_) {
        const auto& key = field.description_.key;
        if (const auto found = value.find(key); found != value.end()) {
            if (auto status = read_field(field, *found, record, key); !status) return status;
        } else if (!missing && !field.description_.may_be_absent) {
            missing = &field;
        }
    }
    if (!missing) return {};
    return tl::unexpected(DecodeError{
        .message = fmt::format("missing field `{}` of struct {}", missing->description_.key, description_.name),
        .names_field = true});
}

DecodeStatus UntypedRecordSchema::read_array(const Json& values, void* record) const {
    const auto fewest = std::min(fewest_array_values_, fields_.size());
    if (values.size() < fewest || values.size() > fields_.size()) {
        const auto expected =
            fewest == fields_.size() ? std::to_string(fewest) : fmt::format("{} to {}", fewest, fields_.size());
        return tl::unexpected(DecodeError{fmt::format("invalid length {}, expected struct {} with {} elements",
                                                      values.size(), description_.name, expected)});
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (auto status = read_field(fields_[i], values[i], record, std::to_string(i)); !status) return status;
    }
    return {};
}

DecodeStatus UntypedRecordSchema::read_field(const Field& field, const Json& value, void* record,
                                             std::string path_key) const {
    auto status = field.read_(value, record);
    if (status) return {};
    auto& error = status.error();
    if (!std::exchange(error.names_field, true)) {
        error.message += fmt::format(" for field `{}` of struct {}", field.description_.key, description_.name);
    }
    return tl::unexpected(std::move(error).inside(std::move(path_key)));
}

std::string UntypedRecordSchema::type(TypeRegistry& types, Use use) const {
    const auto [entry, added] = types.try_emplace(description_.name, description_);
    NamedType& named = entry->second;
    if (added || (use == Use::Written && !named.written)) {
        named.written = use == Use::Written;
        named.fields.clear();
        for (const auto& field : fields_) {
            FieldDescription described = field.description_;
            described.type = field.type_(types, use);
            named.fields.push_back(std::move(described));
        }
    }
    return description_.name;
}

Json UntypedEnumSchema::write(int value) const {
    return description_.variants.at(std::ranges::find(values_, value) - values_.begin());
}

tl::expected<int, DecodeError> UntypedEnumSchema::read(const Json& value) const {
    if (reads_object_ && value.is_object() && value.size() == 1 && value.front().is_null()) {
        return read(value.begin().key());
    }
    if (!value.is_string()) return tl::unexpected(DecodeError::invalid_type(value, "enum " + description_.name));
    const auto& name = value.get_ref<const std::string&>();
    const auto& names = description_.variants;
    if (const auto found = std::ranges::find(names, name); found != names.end()) return values_[found - names.begin()];
    return tl::unexpected(DecodeError{fmt::format("unknown variant `{}`, expected one of `{}`",
                                                  logs::echo_input(name, kMaxQuotedChars), fmt::join(names, "`, `"))});
}

std::string UntypedEnumSchema::type(TypeRegistry& types) const {
    types.try_emplace(description_.name, description_);
    return description_.name;
}

}  // namespace orbiquill::json

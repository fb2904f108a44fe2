// Codecs of records and enumerations. Included by json/codec.h.
#pragma once

namespace orbiquill::json {

class NamedSchema {
public:
    void named(std::string name, std::string module_path, std::string doc = {});

protected:
    NamedType description_;
};

// The part of a record's codec that does not depend on its type; records are passed as untyped pointers.
class UntypedRecordSchema : public NamedSchema {
public:
    class Field {
    public:
        // When the key is absent the member keeps its initial value.
        Field& defaulted();
        // The key is left out instead of being written as null.
        Field& omitted_when_null();

    private:
        friend UntypedRecordSchema;
        template <class T>
        friend class RecordSchema;

        FieldDescription description_;
        std::function<Json(const void*)> write_;
        std::function<DecodeStatus(const Json&, void*)> read_;
        std::string (*type_)(TypeRegistry&, Use) = nullptr;
    };

    // The record may also be given as an array of its values, in field order. The last fields may be left off when
    // `fewest_values` allows it; they keep their initial values.
    void also_read_from_array(std::size_t fewest_values = std::numeric_limits<std::size_t>::max()) {
        reads_array_ = true;
        fewest_array_values_ = fewest_values;
    }

    Json write(const void* record) const;
    DecodeStatus read(const Json& value, void* record) const;
    std::string type(TypeRegistry& types, Use use) const;

protected:
    std::vector<Field> fields_;

private:
    DecodeStatus read_array(const Json& values, void* record) const;
    DecodeStatus read_field(const Field& field, const Json& value, void* record, std::string path_key) const;

    bool reads_array_ = false;
    std::size_t fewest_array_values_ = std::numeric_limits<std::size_t>::max();
};

template <class T>
class RecordSchema : public UntypedRecordSchema {
public:
    template <class Member, class Owner>
    requires std::derived_from<T, Owner> Field& field(std::string key, Member Owner::*member, std::string doc = {}) {
        Field& field = fields_.emplace_back();
        field.description_ = {.key = std::move(key), .doc = std::move(doc), .may_be_absent = kIsOptional<Member>};
        field.write_ = [member](const void* record) { return encode(static_cast<const T*>(record)->*member); };
        field.read_ = [member](const Json& value, void* record) {
            return Codec<Member>::read(value, static_cast<T*>(record)->*member);
        };
        field.type_ = &Codec<Member>::type;
        return field;
    }
};

class UntypedEnumSchema : public NamedSchema {
public:
    // A value may also be given as an object whose only key is its name, holding null.
    void also_read_from_object() { reads_object_ = true; }

    Json write(int value) const;
    tl::expected<int, DecodeError> read(const Json& value) const;
    std::string type(TypeRegistry& types) const;

protected:
    std::vector<int> values_;  // parallel to the description's variants

private:
    bool reads_object_ = false;
};

template <class T>
class EnumSchema : public UntypedEnumSchema {
public:
    // A value is written with the first name given for it; further names are only read.
    void variant(std::string name, T value) {
        description_.variants.push_back(std::move(name));
        values_.push_back(static_cast<int>(value));
    }
};

template <class Schema>
const Schema& schema_instance() {
    static const Schema instance = [] {
        Schema schema;
        describe(schema);
        return schema;
    }();
    return instance;
}

template <class T>
concept Record = std::is_class_v<T> && requires(RecordSchema<T>& schema) {
    describe(schema);
};

template <class T>
concept Enumeration = std::is_enum_v<T> && requires(EnumSchema<T>& schema) {
    describe(schema);
};

template <Record T>
struct Codec<T> {
    static Json write(const T& record) { return schema().write(&record); }
    static DecodeStatus read(const Json& value, T& out) { return schema().read(value, &out); }
    static std::string type(TypeRegistry& types, Use use) { return schema().type(types, use); }

private:
    static const RecordSchema<T>& schema() { return schema_instance<RecordSchema<T>>(); }
};

template <Enumeration T>
struct Codec<T> {
    static Json write(T value) { return schema().write(static_cast<int>(value)); }
    static DecodeStatus read(const Json& value, T& out) {
        return schema().read(value).map([&out](int found) { out = static_cast<T>(found); });
    }
    static std::string type(TypeRegistry& types, Use) { return schema().type(types); }

private:
    static const EnumSchema<T>& schema() { return schema_instance<EnumSchema<T>>(); }
};

}  // namespace orbiquill::json

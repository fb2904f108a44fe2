// Codecs of the standard types. Included by json/codec.h.
#pragma once

namespace orbiquill::json {

// Passes a value through as it is, so a member of this type accepts anything, null included, and
// reading it can't fail. The interface sees it as `unknown` and has to narrow it itself.
template <>
struct Codec<Json> {
    static Json write(const Json& value) { return value; }
    static DecodeStatus read(const Json& value, Json& out) {
        out = value;
        return {};
    }
    static std::string type(TypeRegistry&, Use) { return "unknown"; }
};

template <>
struct Codec<bool> {
    static Json write(bool value) { return value; }
    static DecodeStatus read(const Json& value, bool& out);
    static std::string type(TypeRegistry&, Use) { return "boolean"; }
};

template <>
struct Codec<std::string> {
    static Json write(const std::string& value) { return value; }
    static DecodeStatus read(const Json& value, std::string& out);
    static std::string type(TypeRegistry&, Use) { return "string"; }
};

template <>
struct Codec<double> {
    static Json write(double value) { return value; }
    static DecodeStatus read(const Json& value, double& out);
    static std::string type(TypeRegistry&, Use) { return "number"; }
};

// Only numbers written without fraction or exponent, and within the type's range.
template <std::integral T>
struct Codec<T> {
    static Json write(T value) { return value; }
    static DecodeStatus read(const Json& value, T& out) {
        // The library stores 3 as an integer but 3.0 and 3e0 as floating point, so the latter two
        // are refused here even though their value is whole.
        if (!value.is_number_integer()) return tl::unexpected(DecodeError::invalid_type(value, name()));
        // The stored signedness picks the getter, since a number above the int64 maximum would
        // turn negative if fetched as signed. std::in_range then compares by value: for T =
        // uint8_t, 300 is refused, and so is -1 instead of wrapping to 255.
        const bool fits = value.is_number_unsigned() ? std::in_range<T>(value.get<std::uint64_t>())
                                                     : std::in_range<T>(value.get<std::int64_t>());
        if (!fits) return tl::unexpected(DecodeError::invalid_value(value, name()));
        out = value.get<T>();
        return {};
    }
    static std::string type(TypeRegistry&, Use) { return "number"; }

private:
    // Builds the type's name for error messages from its sign and width: a 4-byte signed T gives
    // "i32", a 1-byte unsigned one "u8".
    static std::string name() { return std::string(std::is_signed_v<T> ? "i" : "u") += std::to_string(sizeof(T) * 8); }
};

// An answer of type T as the compact JSON text that a streaming writer made of it: written without building a
// document of it, and described to the interface as T. Answers only: it is never read.
template <class T>
struct Written {
    std::string text;
};

// With no `read`, decoding into this type doesn't compile, nor does registering a member of it
// with RecordSchema::field, which binds the member codec's `read`.
template <class T>
struct Codec<Written<T>> {
    static Json write(const Written<T>& value) { return prewritten(value.text); }
    // Reached only by passing an rvalue straight to `write`; `encode` takes its argument by const
    // reference and so ends in the copying overload above.
    static Json write(Written<T>&& value) { return prewritten(std::move(value.text)); }
    static std::string type(TypeRegistry& types, Use use) { return Codec<T>::type(types, use); }
};

template <class T>
struct Codec<std::optional<T>> {
    static Json write(const std::optional<T>& value) { return value ? Codec<T>::write(*value) : Json(); }
    static DecodeStatus read(const Json& value, std::optional<T>& out) {
        // A fresh T is put in place before reading, so no earlier content shows through. If the
        // read fails, `out` stays engaged with whatever was read so far, and the caller must
        // discard it.
        if (!value.is_null()) return Codec<T>::read(value, out.emplace(T{}));
        out.reset();
        return {};
    }
    static std::string type(TypeRegistry& types, Use use) { return Codec<T>::type(types, use) + " | null"; }
};

template <class T>
struct Codec<std::vector<T>> {
    static Json write(const std::vector<T>& items) {
        Json array = Json::array();
        for (const auto& item : items) array.push_back(Codec<T>::write(item));
        return array;
    }
    // Replaces the former items. On failure `out` keeps the items read so far, with the failing
    // one last.
    static DecodeStatus read(const Json& value, std::vector<T>& out) {
        if (!value.is_array()) return tl::unexpected(DecodeError::invalid_type(value, "a sequence"));
        out.clear();
        for (const auto& item : value) {
            if (auto status = Codec<T>::read(item, out.emplace_back()); !status) {
                // The failing item has already been appended, so its index is the size less one:
                // for ["a", 1] read as strings, the size is 2 and the path gets "1".
                return tl::unexpected(std::move(status.error()).inside(std::to_string(out.size() - 1)));
            }
        }
        return {};
    }
    static std::string type(TypeRegistry& types, Use use) { return "Array<" + Codec<T>::type(types, use) + ">"; }
};

template <class T>
struct Codec<std::map<std::string, T>> {
    static Json write(const std::map<std::string, T>& entries) {
        // Members are appended directly, which skips the ordered map's search for an equal key.
        // That is sound because the source map's keys are unique, and it leaves the object sorted
        // by key.
        Json::object_t members;
        members.reserve(entries.size());
        for (const auto& [key, item] : entries) members.emplace_back(key, Codec<T>::write(item));
        return members;
    }
    static DecodeStatus read(const Json& value, std::map<std::string, T>& out) {
        if (!value.is_object()) return tl::unexpected(DecodeError::invalid_type(value, "a map"));
        out.clear();
        for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
            if (auto status = Codec<T>::read(item, out[key]); !status) {
                return tl::unexpected(std::move(status.error()).inside(key));
            }
        }
        return {};
    }
    static std::string type(TypeRegistry& types, Use use) {
        return "Record<string, " + Codec<T>::type(types, use) + ">";
    }
};

}  // namespace orbiquill::json

// The strict readers of stored packages and history transactions, filled straight from the text (simdjson's
// On-Demand front end) without a document tree.
#include <fmt/format.h>
#include <simdjson.h>

#include <array>

#include "features/discovery/detect_conda_records.h"

namespace orbiquill::conda {
namespace {

namespace od = simdjson::ondemand;

// Runs a read once and, on failure, returns its error from the enclosing function. The status
// lives within the if, so the macro can be used repeatedly in one scope.
#define OQ_READ(expression) \
    if (auto status_ = (expression); !status_) return tl::unexpected(std::move(status_.error()))

// Builds the common error text, for example `version`: expected a string, where the key comes in
// backquotes.
tl::unexpected<std::string> refused(std::string_view key, std::string_view why) {
    return tl::unexpected(fmt::format("`{}`: {}", key, why));
}

// Peeks at the type and leaves the value unread for the getter that follows. A type that cannot be
// determined counts as a mismatch.
bool is(od::value& value, od::json_type expected) {
    od::json_type type{};
    return !value.type().get(type) && type == expected;
}

// Nothing is converted: null or a number is refused, not read as empty text. The characters are
// copied out because the view belongs to the parser's buffer.
ReadResult<void> read_into(od::value value, std::string_view key, std::string& out) {
    std::string_view text;
    if (!is(value, od::json_type::string) || value.get_string().get(text)) return refused(key, "expected a string");
    out.assign(text);
    return {};
}

// Unlike the lenient reading of conda-meta records, one element that is not a string refuses the
// whole array, and texts are kept untrimmed, blank ones included.
ReadResult<void> read_into(od::value value, std::string_view key, std::vector<std::string>& out) {
    od::array array;
    if (!is(value, od::json_type::array) || value.get_array().get(array)) return refused(key, "expected an array");
    for (auto element : array) {
        od::value item;
        if (element.get(item)) return refused(key, "malformed array");
        // The slot is added before it is filled, so a failure leaves a partial vector behind;
        // read_document then drops the whole result.
        OQ_READ(read_into(item, key, out.emplace_back()));
    }
    return {};
}

// An array of strings, checked without a copy of any.
ReadResult<void> check_strings(od::value value, std::string_view key) {
    od::array array;
    if (!is(value, od::json_type::array) || value.get_array().get(array)) return refused(key, "expected an array");
    for (auto element : array) {
        od::value item;
        std::string_view text;
        if (element.get(item)) return refused(key, "malformed array");
        if (!is(item, od::json_type::string) || item.get_string().get(text)) return refused(key, "expected a string");
    }
    return {};
}

// Integers are accepted as well, so 1024 reads as 1024.0.
ReadResult<void> read_into(od::value value, std::string_view key, double& out) {
    if (!is(value, od::json_type::number) || value.get_double().get(out)) return refused(key, "expected a number");
    return {};
}

ReadResult<void> read_into(od::value value, std::string_view key, std::uint32_t& out) {
    od::number_type type{};
    if (!is(value, od::json_type::number) || value.get_number_type().get(type))
        return refused(key, "expected a number");
    // simdjson reports an integer as signed while it fits, so both forms are integers here.
    std::int64_t number = -1;
    // 1.0 is a floating-point number and gives "expected an integer"; 2^63 no longer fits a signed
    // 64-bit integer and gives "out of range". Values such as -1 or 4294967296 pass this test and
    // are caught by the u32 check below.
    if (type != od::number_type::signed_integer || value.get_int64().get(number)) {
        return refused(key, type == od::number_type::floating_point_number ? "expected an integer" : "out of range");
    }
    // The limit is widened to 64 bits for the comparison, so 4294967295 is accepted and the cast
    // below cannot cut anything off.
    if (number < 0 || number > std::numeric_limits<std::uint32_t>::max()) return refused(key, "out of range for u32");
    out = static_cast<std::uint32_t>(number);
    return {};
}

// One record: `Fields` names the keys in order, `read_field` takes the value of the key at that index.
template <std::size_t N, class ReadField>
ReadResult<void> read_record(od::value value, const std::array<std::string_view, N>& keys, ReadField read_field) {
    od::object object;
    if (!is(value, od::json_type::object) || value.get_object().get(object)) {
        return tl::unexpected(std::string("expected an object"));
    }
    // Marks the keys already met, which serves both the duplicate check in the loop and the search
    // for missing keys after it.
    std::array<bool, N> seen{};
    for (auto field : object) {
        std::string_view key;
        if (field.unescaped_key().get(key)) return tl::unexpected(std::string("malformed key"));
        std::size_t index = 0;
        while (index < N && keys[index] != key) ++index;
        if (index == N) continue;  // skipped, whatever it holds
        // Tested before the value is read, so a repeated key cannot overwrite or extend what the
        // first one stored.
        if (seen[index]) return refused(keys[index], "duplicate field");
        seen[index] = true;
        od::value member;
        if (field.value().get(member)) return refused(keys[index], "malformed value");
        OQ_READ(read_field(index, member));
    }
    // Absence is certain only once the object has ended. With several keys missing, the error
    // names the first in the order of `keys`, not of the text.
    for (std::size_t i = 0; i < N; ++i) {
        if (!seen[i]) return refused(keys[i], "missing field");
    }
    return {};
}

// The position of each key is its case number in the reader below, so reordering or inserting a
// key means changing both.
constexpr std::array<std::string_view, 10> kPackageKeys = {"name",      "version", "build",   "channel",    "license",
                                                           "sizeBytes", "url",     "depends", "requiredBy", "files"};

// The passed key goes unused, because errors name the record's own keys. They do not say which
// package of the list was at fault.
ReadResult<void> read_into(od::value value, std::string_view, CondaPackageInfo& p) {
    return read_record(value, kPackageKeys, [&p](std::size_t index, od::value member) -> ReadResult<void> {
        const auto key = kPackageKeys[index];
        switch (index) {
            case 0: return read_into(member, key, p.name);
            case 1: return read_into(member, key, p.version);
            case 2: return read_into(member, key, p.build);
            case 3: return read_into(member, key, p.channel);
            case 4: return read_into(member, key, p.license);
            case 5: return read_into(member, key, p.size_bytes);
            case 6: return read_into(member, key, p.url);
            case 7: return read_into(member, key, p.depends);
            case 8: return read_into(member, key, p.required_by);
            // Only index 9, `files`, gets here, since read_record passes indices below the array's
            // size. The list must hold strings, yet p.files stays empty.
            default: return check_strings(member, key);
        }
    });
}

// As with the packages, the index ties each key to a case below; the last one, `specs`, is the
// default.
constexpr std::array<std::string_view, 5> kHistoryKeys = {"revision", "date", "action", "rawCommand", "specs"};

ReadResult<void> read_into(od::value value, std::string_view, CondaHistoryTransaction& t) {
    return read_record(value, kHistoryKeys, [&t](std::size_t index, od::value member) -> ReadResult<void> {
        const auto key = kHistoryKeys[index];
        switch (index) {
            case 0: return read_into(member, key, t.revision);
            case 1: return read_into(member, key, t.date);
            case 2: return read_into(member, key, t.action);
            case 3: return read_into(member, key, t.raw_command);
            default: return read_into(member, key, t.specs);
        }
    });
}

// Reads a list of records and stops at the first bad one. A vector of strings goes to the plain
// overload above, which is preferred over a template. The record overloads must be declared before
// this point: they sit in an unnamed namespace that lookup by argument type does not search.
template <class T>
ReadResult<void> read_into(od::value value, std::string_view key, std::vector<T>& out) {
    od::array array;
    if (!is(value, od::json_type::array) || value.get_array().get(array)) return refused(key, "expected an array");
    for (auto element : array) {
        od::value item;
        if (element.get(item)) return refused(key, "malformed array");
        OQ_READ(read_into(item, key, out.emplace_back()));
    }
    return {};
}

constexpr std::array<std::string_view, 2> kDetailKeys = {"packages", "historyTransactions"};

// Both lists are required but may come in either order, since the index depends on the key and not
// on its place in the text.
ReadResult<void> read_into(od::value value, std::string_view, EnvDetail& detail) {
    return read_record(value, kDetailKeys, [&detail](std::size_t index, od::value member) -> ReadResult<void> {
        if (index == 0) return read_into(member, kDetailKeys[0], detail.packages);
        return read_into(member, kDetailKeys[1], detail.history_transactions);
    });
}

// The whole text must be one value; the root is handed over as a value so that every reader takes the same type.
template <class T>
ReadResult<T> read_document(std::string_view json, std::string_view what) {
    // One parser per thread keeps its buffers from call to call. Its string views end with the
    // next parse, which does no harm because the readers copy what they keep.
    thread_local od::parser parser;
    const simdjson::padded_string padded(json);
    od::document document;
    if (parser.iterate(padded).get(document)) return tl::unexpected(fmt::format("invalid JSON for {}", what));
    od::value root;
    // A document that is a bare scalar, such as 42, cannot be taken as a value and is already
    // refused here.
    if (document.get_value().get(root)) return tl::unexpected(fmt::format("invalid JSON for {}", what));
    T result{};
    // The read has to come before the check for trailing text, because the position reaches the
    // end only when the root has been walked through. Errors get the document's name in front, as
    // in packages: `version`: missing field.
    if (auto status = read_into(root, what, result); !status) {
        return tl::unexpected(fmt::format("{}: {}", what, status.error()));
    }
    if (document.current_location().error() != simdjson::OUT_OF_BOUNDS)
        return tl::unexpected(fmt::format("trailing characters after {}", what));
    return result;
}

}  // namespace

ReadResult<std::vector<CondaPackageInfo>> deserialize_packages(std::string_view json) {
    // The name also serves as the key of the root array, so a root of another type gives packages:
    // `packages`: expected an array.
    return read_document<std::vector<CondaPackageInfo>>(json, "packages");
}

ReadResult<std::vector<CondaHistoryTransaction>> deserialize_history(std::string_view json) {
    return read_document<std::vector<CondaHistoryTransaction>>(json, "historyTransactions");
}

ReadResult<EnvDetail> deserialize_env_detail(std::string_view json) {
    // The root is an object here, and its reader ignores the passed key; the name shows up only at
    // the front of errors.
    return read_document<EnvDetail>(json, "struct EnvDetail");
}

}  // namespace orbiquill::conda

/*
 * Turns conda scan results, environment details, packages and history into compact JSON text, and
 * registers the same records' keys with the JSON schema. A single Writer appends to one string
 * while the write overloads descend from installation to environment to package and transaction.
 * An environment's packages and history may instead be spliced in from stored text or by a
 * callback, matched purely by the order in which environments are written. The splice relies on an
 * exact textual form, which is_written_detail tests without parsing. Keys appear separately in the
 * write functions, the describe functions and the strict reader, so a change to one must be made
 * in all.
 */
#include "features/discovery/detect_conda_records.h"

#include <fmt/format.h>

#include <cmath>

#include "json/codec.h"

namespace orbiquill::conda {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::detect_conda";

// Writes straight into one text: a scan carries every package of every environment, so no document is built first.
class Writer {
public:
    Writer() = default;
    // Writes on at the end of `start`.
    explicit Writer(std::string start) : out_(std::move(start)) {}

    // Moves the text out, so it can be called only on a writer that is being given up.
    std::string take() && { return std::move(out_); }

    // The first key of an object brings its opening brace and later keys bring a comma. One flag
    // serves all depths: by the time a nested object closes, its parent has written a key, so
    // false is right for the parent again.
    void key(std::string_view name) {
        out_ += first_ ? '{' : ',';
        first_ = false;
        string(name);
        out_ += ':';
    }
    // An object without keys has no brace yet, so it is opened here and comes out as {}.
    void end_object() {
        if (first_) out_ += '{';
        out_ += '}';
        first_ = false;
    }
    // Needed before each nested object. The flag is still false from the parent's key or the
    // previous list element, and the first key would write a comma in place of the brace.
    void begin() { first_ = true; }

    // Copies runs of plain characters in one go and breaks them only at a quote, a backslash or a
    // control character. For a"b the loop stops at index 1, appends a and the escaped quote, and
    // the tail b is appended after the loop. UTF-8 sequences pass through unchanged.
    void string(std::string_view value) {
        out_ += '"';
        std::size_t plain = 0;  // start of the run of characters that need no escape
        for (std::size_t i = 0; i < value.size(); ++i) {
            // Where char is signed, bytes from 0x80 up would be negative and be taken for control
            // characters without this cast.
            const auto byte = static_cast<unsigned char>(value[i]);
            if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
            out_.append(value.substr(plain, i - plain));
            plain = i + 1;
            switch (byte) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\n': out_ += "\\n"; break;
                case '\r': out_ += "\\r"; break;
                case '\t': out_ += "\\t"; break;
                // Control characters without a short form become four hex digits, so byte 0x01
                // ends in 0001.
                default: fmt::format_to(std::back_inserter(out_), "\\u{:04x}", byte);
            }
        }
        out_.append(value.substr(plain));
        out_ += '"';
    }
    void boolean(bool value) { out_ += value ? "true" : "false"; }
    void count(std::uint32_t value) { fmt::format_to(std::back_inserter(out_), "{}", value); }
    void bytes(double value) {
        // JSON has no form for infinity or NaN, so they are written as 0.
        if (!std::isfinite(value)) value = 0;
        fmt::format_to(std::back_inserter(out_), "{}", value);
    }

    // Puts commas between elements and leaves each element's form to `each`; an empty vector gives
    // [].
    template <class T, class Each>
    void list(const std::vector<T>& items, Each each) {
        out_ += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i != 0) out_ += ',';
            each(items[i]);
        }
        out_ += ']';
    }
    void strings(const std::vector<std::string>& items) {
        list(items, [this](const std::string& item) { string(item); });
    }
    void empty_list() { out_ += "[]"; }
    void raw(std::string_view text) { out_ += text; }

    // The stored details that stand for the environments' packages and history, in the order they are written.
    void use_details(std::span<const std::string_view> details) {
        // Only the views are kept, so the array of details and the texts behind it must outlive
        // the writing. The reservation covers the text so far and all details, plus an eighth for
        // the rest: 8000 bytes reserve 9000.
        details_ = details;
        std::size_t size = out_.size();
        for (const auto detail : details) size += detail.size();
        out_.reserve(size + size / 8);
    }
    // Gives each detail once, in order. Past the end it gives an empty text, which makes the
    // environment write its own lists; a call without details works this way.
    std::string_view next_detail() { return next_ < details_.size() ? details_[next_++] : std::string_view(); }
    // Keeps the address of the callable, not a copy, so it must live as long as the writer is in
    // use.
    void use_detail_writer(const DetailWriter& put, std::size_t expected_bytes) {
        put_ = &put;
        out_.reserve(out_.size() + expected_bytes);
    }
    // Whether the next environment's detail was put in.
    bool put_detail() {
        // A callback takes precedence over stored details. Its output follows the value of
        // lastUsedAt directly, as the comma below belongs to the other branch alone.
        if (put_) return (*put_)(out_);
        const auto detail = next_detail();
        if (detail.empty()) return false;
        // A comma replaces the detail's opening brace: {"packages":[],"historyTransactions":[]}
        // continues the object as ,"packages":[],"historyTransactions":[]} and its last brace
        // closes the environment. The first-key flag is already false, as end_object would leave
        // it.
        out_ += ',';
        out_.append(detail.substr(1));
        return true;
    }

private:
    std::string out_;
    bool first_ = true;
    std::span<const std::string_view> details_;
    std::size_t next_ = 0;
    const DetailWriter* put_ = nullptr;
};

// The comma operator runs each key before its value. The strict reader requires all ten keys,
// `files` included, so leaving one out would make newly stored text unreadable.
void write(Writer& w, const CondaPackageInfo& p) {
    w.begin();
    w.key("name"), w.string(p.name);
    w.key("version"), w.string(p.version);
    w.key("build"), w.string(p.build);
    w.key("channel"), w.string(p.channel);
    w.key("license"), w.string(p.license);
    w.key("sizeBytes"), w.bytes(p.size_bytes);
    w.key("url"), w.string(p.url);
    w.key("depends"), w.strings(p.depends);
    w.key("requiredBy"), w.strings(p.required_by);
    w.key("files"), w.empty_list();  // the installed files stay on the disk
    w.end_object();
}

// These five keys are likewise all required when a stored history is read back.
void write(Writer& w, const CondaHistoryTransaction& t) {
    w.begin();
    w.key("revision"), w.count(t.revision);
    w.key("date"), w.string(t.date);
    w.key("action"), w.string(t.action);
    w.key("rawCommand"), w.string(t.raw_command);
    w.key("specs"), w.strings(t.specs);
    w.end_object();
}

// The inner call depends on T and is resolved at instantiation through the writer's type, so the
// overloads for environments and installations are found although they are defined further down.
template <class T>
void write_list(Writer& w, const std::vector<T>& items) {
    w.list(items, [&w](const T& item) { write(w, item); });
}

// The plain fields go first because a spliced detail also closes the object, after which nothing
// may be added. The package count comes from its own field, not from the length of the list, so it
// holds even when the packages are given as text.
void write(Writer& w, const CondaEnvironmentInfo& e) {
    w.begin();
    w.key("name"), w.string(e.name);
    w.key("pythonPath"), w.string(e.python_path);
    w.key("pythonVersion"), w.string(e.python_version);
    w.key("packageCount"), w.count(e.package_count);
    w.key("locationKind"), w.string(e.location_kind);
    w.key("isBase"), w.boolean(e.is_base);
    w.key("diskUsageBytes"), w.bytes(e.disk_usage_bytes);
    w.key("createdAt"), w.string(e.created_at);
    w.key("lastUsedAt"), w.string(e.last_used_at);
    // {"packages":…,"historyTransactions":…}: its members end the environment's object.
    if (w.put_detail()) return;
    w.key("packages"), write_list(w, e.packages);
    w.key("historyTransactions"), write_list(w, e.history_transactions);
    w.end_object();
}

// Environments are written installation by installation, and that fixes the order of details: with
// two environments in the first installation and one in the second, details 0 and 1 go to the
// first and 2 to the second.
void write(Writer& w, const CondaInstallationInfo& i) {
    w.begin();
    w.key("root"), w.string(i.root);
    w.key("condaVersion"), w.string(i.conda_version);
    w.key("onRemovableMedia"), w.boolean(i.on_removable_media);
    w.key("environments"), write_list(w, i.environments);
    w.end_object();
}

}  // namespace

// Binds each JSON key to its member. `files` is part of the shape although the writer gives it as
// an empty list.
void describe(json::RecordSchema<CondaPackageInfo>& schema) {
    using T = CondaPackageInfo;
    schema.named("CondaPackageInfo", kModule, "conda-meta 中单个包记录的解析结果。");
    schema.field("name", &T::name);
    schema.field("version", &T::version);
    schema.field("build", &T::build);
    schema.field("channel", &T::channel);
    schema.field("license", &T::license);
    schema.field("sizeBytes", &T::size_bytes);
    schema.field("url", &T::url);
    schema.field("depends", &T::depends);
    schema.field("requiredBy", &T::required_by);
    schema.field("files", &T::files);
}

void describe(json::RecordSchema<CondaHistoryTransaction>& schema) {
    using T = CondaHistoryTransaction;
    schema.named("CondaHistoryTransaction", kModule, "conda-meta/history 中解析出的一次变更事务。");
    schema.field("revision", &T::revision);
    schema.field("date", &T::date);
    schema.field("action", &T::action);
    schema.field("rawCommand", &T::raw_command);
    schema.field("specs", &T::specs);
}

// The two lists come last here as in the written text, where a spliced detail takes their place.
void describe(json::RecordSchema<CondaEnvironmentInfo>& schema) {
    using T = CondaEnvironmentInfo;
    schema.named("CondaEnvironmentInfo", kModule, "单个环境的深度扫描结果。");
    schema.field("name", &T::name);
    schema.field("pythonPath", &T::python_path);
    schema.field("pythonVersion", &T::python_version);
    schema.field("packageCount", &T::package_count);
    schema.field("locationKind", &T::location_kind);
    schema.field("isBase", &T::is_base);
    schema.field("diskUsageBytes", &T::disk_usage_bytes);
    schema.field("createdAt", &T::created_at);
    schema.field("lastUsedAt", &T::last_used_at);
    schema.field("packages", &T::packages);
    schema.field("historyTransactions", &T::history_transactions);
}

void describe(json::RecordSchema<CondaInstallationInfo>& schema) {
    using T = CondaInstallationInfo;
    schema.named("CondaInstallationInfo", kModule, "卷上发现的一个 Conda 安装根目录。");
    schema.field("root", &T::root);
    schema.field("condaVersion", &T::conda_version);
    schema.field("onRemovableMedia", &T::on_removable_media);
    schema.field("environments", &T::environments);
}

// write_scan_result writes this record without consulting the schema, so the keys in the two
// places must be kept equal by hand.
void describe(json::RecordSchema<CondaScanResult>& schema) {
    using T = CondaScanResult;
    schema.named("CondaScanResult", kModule, "单个卷的 Conda 扫描结果。");
    schema.field("volumeName", &T::volume_name);
    schema.field("mountPaths", &T::mount_paths);
    schema.field("installations", &T::installations);
    schema.field("totalEnvs", &T::total_envs);
    schema.field("isExe", &T::is_exe,
                 "卷上是否发现 conda、mamba 或 micromamba 可执行文件（含 miniconda、anaconda 发行版自带的）。");
    schema.field("isEnv", &T::is_env, "是否解析到至少一个有效的 Conda 环境。");
}

std::string serialize_scan_result(const CondaScanResult& r) {
    // The empty braces can only mean the span of details, since the overload with a callback has
    // no default arguments and needs four.
    return serialize_scan_result(r, {});
}

namespace {

// Needs a fresh writer: its first-key flag is still true, so the opening brace comes right after
// any start text. The text is moved out at the end, and the writer is spent.
std::string write_scan_result(Writer& w, const CondaScanResult& r) {
    w.key("volumeName"), w.string(r.volume_name);
    w.key("mountPaths"), w.strings(r.mount_paths);
    w.key("installations"), write_list(w, r.installations);
    w.key("totalEnvs"), w.count(r.total_envs);
    w.key("isExe"), w.boolean(r.is_exe);
    w.key("isEnv"), w.boolean(r.is_env);
    w.end_object();
    return std::move(w).take();
}

}  // namespace

std::string serialize_scan_result(const CondaScanResult& r, std::span<const std::string_view> details,
                                  std::string start) {
    Writer w(std::move(start));
    // Comes after the start text is in place, so that the reservation counts it too.
    w.use_details(details);
    return write_scan_result(w, r);
}

std::string serialize_scan_result(const CondaScanResult& r, const DetailWriter& put_detail, std::string start,
                                  std::size_t expected_bytes) {
    Writer w(std::move(start));
    w.use_detail_writer(put_detail, expected_bytes);
    return write_scan_result(w, r);
}

namespace {

// A key "files" whose list is not empty. Within a string the key's quotes would be escaped, so each match is a key.
bool lists_files(std::string_view detail) {
    constexpr std::string_view kKey = R"(files":[)";  // an "f" is rare in the text, a quote is not
    for (auto at = detail.find(kKey); at != std::string_view::npos; at = detail.find(kKey, at + kKey.size())) {
        const auto next = at + kKey.size();
        // The quote before the match makes sure the key is exactly "files" and not a longer one
        // with that ending. "files":[] is passed over and the search goes on; "files":["a"]
        // answers true.
        if (at > 0 && detail[at - 1] == '"' && next < detail.size() && detail[next] != ']') return true;
    }
    return false;
}

}  // namespace

bool is_written_detail(std::string_view detail) {
    // Tests the opening, the ending and the seam between the two lists, byte for byte, so the same
    // JSON with a space after a colon fails. What lies between is not validated. The search for
    // the seam runs from the end of the text, and the scan for file lists comes last, after the
    // other tests have passed.
    return detail.starts_with(R"({"packages":[)") && detail.ends_with("]}") &&
           detail.rfind(R"(],"historyTransactions":[)") != std::string_view::npos && !lists_files(detail);
}

// The root is a bare array; each package starts its own object, so the writer needs no opening
// key.
std::string serialize_packages(const std::vector<CondaPackageInfo>& packages) {
    Writer w;
    write_list(w, packages);
    return std::move(w).take();
}

std::string serialize_history(const std::vector<CondaHistoryTransaction>& transactions) {
    Writer w;
    write_list(w, transactions);
    return std::move(w).take();
}

std::string serialize_env_detail(const EnvDetail& detail) {
    return serialize_env_detail(detail.packages, detail.history_transactions);
}

std::string serialize_env_detail(const std::vector<CondaPackageInfo>& packages,
                                 const std::vector<CondaHistoryTransaction>& transactions) {
    // The text's size without escapes, so that it is taken at once rather than grown.
    std::size_t size = 64;
    // Two brackets, and for each item two quotes and a comma. ["ab","c"] is 10 characters and
    // counts as 2 + 5 + 4 = 11, one comma too many. Escapes are not counted; they can only make
    // the string grow later.
    const auto strings = [](const std::vector<std::string>& items) {
        std::size_t bytes = 2;
        for (const auto& item : items) bytes += item.size() + 3;
        return bytes;
    };
    for (const auto& p : packages) {
        size += 160 + p.name.size() + p.version.size() + p.build.size() + p.channel.size() + p.license.size() +
                p.url.size() + strings(p.depends) + strings(p.required_by);
    }
    for (const auto& t : transactions) {
        size += 80 + t.date.size() + t.action.size() + t.raw_command.size() + strings(t.specs);
    }
    std::string text;
    text.reserve(size);
    // The reserved buffer moves into the writer, so the appends below fill it instead of
    // allocating anew.
    Writer w(std::move(text));
    w.key("packages"), write_list(w, packages);
    w.key("historyTransactions"), write_list(w, transactions);
    w.end_object();
    return std::move(w).take();
}

}  // namespace orbiquill::conda

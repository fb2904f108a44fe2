/*
 * Checks the text format of bundles by writing documents, reading them back and comparing errors
 * word for word. A text is a block of leading # comments holding the generated-by marker, followed
 * by a JSON body. Reading needs both: the marker has to be found and its version accepted, then
 * the body must fit the typed structs and pass the checks on its identifying values. Tests of bad
 * bodies therefore put a good marker in front, and tests of bad markers keep one good body, so
 * that a single part is at fault.
 */
#include "features/bundles/bundle_document.h"

#include "features/bundles/bundle_samples.h"
#include "json/codec.h"
#include "support/fake_clock.h"
#include "support/printers.h"

namespace orbiquill::changing {
namespace {

using namespace test;
using namespace testing;

const std::string kMissingMarker =
    "仅支持由 Orbiquill 导出的换机包（缺少 generated-by: Orbiquill migration-format 标识）";

// Fills the sample with values that are easily lost on the way through JSON, for use in the round
// trip.
OqnDocument full_bundle() {
    auto document = sample_bundle();
    document.environments = {sample_environment_entry()};
    auto entry = sample_template_entry();
    // Relies on the sample content having a line break: without one, find returns npos and insert
    // throws.
    entry.content.insert(entry.content.find('\n'), "\r");  // a hand-edited line end inside the string
    document.templates = {entry};
    auto row = sample_task_row();
    row.progress = 0.25;
    row.batch_eecu_usage_seconds = 3;
    // The lowest 32-bit int, written as a subtraction because 2147483648 does not fit an int
    // literal.
    row.error_code = -2147483647 - 1;
    row.first_seen_at_ms = -5;
    // This is 2^53 + 1, which a double cannot hold, so a reader that passed integers through
    // floating point would return a different number.
    row.archived_at_ms = 9007199254740993;
    // JSON text kept inside a string: its backslashes and quotes have to be escaped a second time
    // on writing and come back unchanged.
    row.raw_payload_json = R"({"a":"\u0001 \"q\""})";
    document.gee_tasks = {row, sample_task_row("o2")};
    return document;
}

TEST(BundleDocument, WritesTheHeaderAndBodyOfEachKindAndReadsThemBack) {
    const auto document = full_bundle();
    const auto text = bundle_text(document);
    EXPECT_THAT(parse_bundle_document(text), SucceedsWith(document));
    // The carriage return put into the template must appear only as an escape, never as a raw
    // byte; the comparison above shows that it is still restored.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_THAT(text, EndsWith("\n}\n"));
    // The offset counts bytes, not characters, so any rewording of the header text before it
    // shifts the 123. The 75 bytes reach from the bare # line to the opening brace.
    EXPECT_EQ(text.substr(123, 75), "#\n# generated-by: Orbiquill migration-format=1\n# kind: device-migration\n#\n{");
    EXPECT_THAT(text,
                HasSubstr("\n  \"sourceMachineId\": \"m_abc\",\n  \"environments\": [\n    {\n      \"envName\""));
    EXPECT_THAT(text, HasSubstr("\"progress\": 0.25,"));
    EXPECT_THAT(text, HasSubstr("\"batchEecuUsageSeconds\": 3.0,"));
    EXPECT_THAT(text, HasSubstr(R"("rawPayloadJson": "{\"a\":\"\\u0001 \\\"q\\\"\"}")"));
    EXPECT_THAT(text, HasSubstr("\"description\": null,"));

    auto lab = sample_bundle(std::string(kLabKind));
    lab.source_machine_id.reset();
    const auto lab_text = bundle_text(lab);
    // The lab header has its own introduction, 24 bytes longer than the other one, hence 147
    // instead of 123.
    EXPECT_EQ(lab_text.substr(147, 11), "#\n# generat");
    EXPECT_THAT(lab_text, HasSubstr("\"sourceMachineId\": null,\n  \"environments\": [],"));
    EXPECT_THAT(parse_bundle_document(lab_text), SucceedsWith(lab));

    // Only the layout changes here, in the header as well as the body, because line breaks inside
    // JSON strings are escaped and hold no raw newline.
    std::string crlf;
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_THAT(parse_bundle_document(crlf), SucceedsWith(document));
}

TEST(BundleDocument, FindsTheMarkerOnlyInTheLeadingComments) {
    const std::string body = R"({"generatedBy":"Orbiquill","exportFormat":1,"kind":"lab-bundle","exportedAt":"1",)"
                             R"("environments":[],"templates":[],"geeTasks":[]})";
    // Letter case, blank lines, a missing space after # and a number such as +01 are all
    // tolerated, and the marker may leave out the version. Version 2 is readable and gets its own
    // error, whereas 4294967296, one past the largest unsigned 32-bit value, counts as no marker
    // at all. A byte order mark before the # also hides the marker.
    const std::map<std::string, std::string> cases{
        {"# GENERATED-BY: ORBIQUILL MIGRATION-FORMAT=1\n", ""},
        {"\n  \n#x\n#generated-by:orbiquill migration-format= +01\n", ""},
        {"# generated-by: the Orbiquill app, migration-format=1\n", ""},
        {"# generated-by: Orbiquill\n", ""},
        {"# generated-by: Orbiquill migration-format=2\n", "不支持的 .oqn 格式版本 2（当前支持 1）"},
        {"# generated-by: Orbiquill migration-format=4294967296\n", kMissingMarker},
        {"# generated-by: Orbiquill migration-format=1.0\n", kMissingMarker},
        {"# generated-by: Orbiquill migration-format=-1\n", kMissingMarker},
        {"# generated-by: Orbiquill migration-format=1a\n", kMissingMarker},
        {"# generated-by: Orbiquill migration-format=\n", kMissingMarker},
        {"# generated-by: someone else\n", kMissingMarker},
        {"\xEF\xBB\xBF# generated-by: Orbiquill migration-format=1\n", kMissingMarker},
        {"", kMissingMarker},
    };
    for (const auto& [header, error] : cases) {
        const auto read = parse_bundle_document(header + body);
        if (error.empty()) {
            // The streamed text is evaluated only when the assertion fails, so error() is not
            // called on a successful result.
            EXPECT_THAT(read, Succeeds()) << header << read.error().detail();
        } else {
            EXPECT_THAT(read, FailsWith(AppError::other(error))) << header;
        }
    }
    EXPECT_THAT(parse_bundle_document("\n \n"), FailsWith(AppError::other(kMissingMarker)));
    // The marker is present but comes after the opening brace, so it is no longer among the
    // leading comments.
    EXPECT_THAT(parse_bundle_document("{\n# generated-by: Orbiquill migration-format=1\n}"),
                FailsWith(AppError::other(kMissingMarker)));
}

TEST(BundleDocument, RefusesBodiesThatAreNoDocument) {
    const std::string marker = "# generated-by: Orbiquill migration-format=1\n";
    Json good = json::encode(sample_bundle());
    // A discarded value means that the key is removed. Null cannot serve for that, since a key
    // holding null is a case of its own: geeTasks fails differently when null than when missing.
    const auto with = [&good](const std::string& key, const Json& value) {
        Json changed = good;
        if (value.is_discarded()) {
            changed.erase(key);
        } else {
            changed[key] = value;
        }
        return json::to_pretty(changed);
    };
    const auto json_error = [](const std::string& what) { return AppError::other(".oqn JSON 解析失败: " + what); };
    const auto parsed = [&marker](const std::string& body) { return parse_bundle_document(marker + body); };

    EXPECT_THAT(parsed(""), FailsWith(IsError(AppError::Kind::Other, StartsWith(".oqn JSON 解析失败: "))));
    // Unknown keys are ignored, and sourceMachineId may be left out, unlike geeTasks below.
    EXPECT_THAT(parsed(with("note", "x")), Succeeds());
    EXPECT_THAT(parsed(with("sourceMachineId", Json::value_t::discarded)), Succeeds());
    EXPECT_THAT(parsed(with("geeTasks", Json::value_t::discarded)),
                FailsWith(json_error("missing field `geeTasks` of struct OqnDocument at line 9 column 1")));
    EXPECT_THAT(parsed(with("geeTasks", nullptr)),
                FailsWith(IsError(AppError::Kind::Other, HasSubstr("invalid type"))));
    EXPECT_THAT(parsed(with("exportFormat", -1)), FailsWith(IsError(AppError::Kind::Other, HasSubstr("exportFormat"))));
    // Written out by hand because a Json object cannot hold the same key twice.
    EXPECT_THAT(parsed("{\"kind\": \"lab-bundle\",\n \"kind\": \"lab-bundle\"}"),
                FailsWith(IsError(AppError::Kind::Other, HasSubstr("duplicate field `kind`"))));
    EXPECT_THAT(parsed("{\n# note\n}"), FailsWith(IsError(AppError::Kind::Other, HasSubstr("line 2"))));
    EXPECT_THAT(parsed("[1]"), FailsWith(IsError(AppError::Kind::Other, HasSubstr("invalid length 1"))));
    EXPECT_THAT(parsed("\"x\""), FailsWith(IsError(AppError::Kind::Other, HasSubstr("struct OqnDocument"))));
    // The brackets balance, so the text is well-formed JSON, and deep nesting still has to end in
    // an ordinary parse error.
    EXPECT_THAT(parsed(std::string(200, '[') + std::string(200, ']')),
                FailsWith(IsError(AppError::Kind::Other, StartsWith(".oqn JSON 解析失败: "))));

    Json entry = json::encode(sample_environment_entry());
    entry.erase("requestedOnly");
    EXPECT_THAT(parsed(with("environments", Json::array({entry}))),
                FailsWith(IsError(AppError::Kind::Other, HasSubstr("missing field `requestedOnly`"))));
    EXPECT_THAT(parsed(with("templates", Json::array({Json::array({"a", "b"})}))),
                FailsWith(IsError(AppError::Kind::Other,
                                  HasSubstr("invalid length 2, expected struct OqnTemplateEntry with 6 elements"))));
    // The same entry with requestedOnly still in place is accepted, which ties the failure above
    // to the erased key.
    EXPECT_THAT(parsed(with("environments", Json::array({json::encode(sample_environment_entry())}))), Succeeds());
}

TEST(BundleDocument, ReadsEntriesAndRowsByTheirTypes) {
    const std::string marker = "# generated-by: Orbiquill migration-format=1\n";
    // The sample's kind is device-migration, which may carry geeTasks; a lab bundle would be
    // refused for having any, whatever the row looked like.
    const auto with_entry = [&marker](const char* list, const Json& entry) {
        Json body = json::encode(sample_bundle());
        body[list] = Json::array({entry});
        return parse_bundle_document(marker + json::to_pretty(body));
    };
    // Takes the value as a copy, so the base entry stays intact for the next case.
    const auto patched = [](Json value, const char* key, const Json& replacement) {
        if (replacement.is_discarded()) {
            value.erase(key);
        } else {
            value[key] = replacement;
        }
        return value;
    };
    const Json environment = json::encode(sample_environment_entry());
    const Json row = json::encode(sample_task_row());
    const auto discarded = Json(Json::value_t::discarded);
    // The ranges are tested at their edges: packageCount accepts 0 to 4294967295 and errorCode
    // goes down to -2147483648 but not up to 2147483648. Whole numbers pass for progress, but 1 is
    // no boolean for done and 1.5 is no timestamp. A missing description is accepted, a missing
    // destinationUrisJson is not.
    const std::vector<std::tuple<const char*, Json, bool>> cases{
        {"environments", patched(environment, "packageCount", 4294967295U), true},
        {"environments", patched(environment, "packageCount", 0), true},
        {"environments", patched(environment, "packageCount", -1), false},
        {"environments", patched(environment, "packageCount", 4294967296U), false},
        {"environments", patched(environment, "channels", Json::array()), true},
        {"environments", patched(environment, "channels", nullptr), false},
        {"environments", patched(environment, "note", "extra"), true},
        {"geeTasks", patched(row, "errorCode", -2147483647 - 1), true},
        {"geeTasks", patched(row, "errorCode", 2147483648U), false},
        {"geeTasks", patched(row, "done", 1), false},
        {"geeTasks", patched(row, "progress", 1), true},
        {"geeTasks", patched(row, "destinationUrisJson", Json::array()), false},
        {"geeTasks", patched(row, "destinationUrisJson", discarded), false},
        {"geeTasks", patched(row, "description", discarded), true},
        {"geeTasks", patched(row, "firstSeenAtMs", 1.5), false},
        {"geeTasks", Json::array({"p"}), false},
        {"geeTasks", "row", false},
    };
    for (const auto& [list, entry, accepted] : cases) {
        EXPECT_EQ(with_entry(list, entry).has_value(), accepted) << list << " " << entry.dump();
    }
    EXPECT_THAT(with_entry("geeTasks", "row"),
                FailsWith(IsError(AppError::Kind::Other, HasSubstr("expected struct GeeTaskMigrationRow"))));
}

TEST(BundleDocument, ReplacesBytesThatAreNotUtf8InsteadOfFailing) {
    auto document = sample_bundle();
    auto row = sample_task_row();
    // A lone E9 byte starts a UTF-8 sequence that never continues. The writer puts U+FFFD, the
    // bytes EF BF BD, in its place, so the original byte is lost and the text is only required to
    // parse, not to equal the document.
    row.description = "caf\xE9";
    document.gee_tasks = {row};
    const auto text = write_bundle_document(document);
    ASSERT_THAT(text, Succeeds());
    EXPECT_THAT(*text, HasSubstr("\"description\": \"caf\xEF\xBF\xBD\""));
    EXPECT_THAT(parse_bundle_document(*text), Succeeds());
}

TEST(BundleDocument, ChecksTheIdentifyingValuesWhenWritingAndReading) {
    // The kind is compared with its letter case, although the marker in the header is not. The
    // last case needs both changes, since tasks are refused only in a lab bundle.
    const std::vector<std::pair<std::function<void(OqnDocument&)>, std::string>> cases{
        {[](OqnDocument& d) { d.generated_by = "orbiquill"; }, "无效的 generatedBy（期望 Orbiquill）"},
        {[](OqnDocument& d) { d.export_format = 2; }, "不支持的 exportFormat 2（当前支持 1）"},
        {[](OqnDocument& d) { d.kind = "Lab-bundle"; },
         "无效的 kind（期望 device-migration 或 lab-bundle，收到 Lab-bundle）"},
        {[](OqnDocument& d) {
             d.kind = kLabKind;
             d.gee_tasks = {sample_task_row()};
         },
         "实验室同步包不得包含 geeTasks（个人任务不可公开分发）"},
    };
    for (const auto& [change, error] : cases) {
        auto document = sample_bundle();
        change(document);
        EXPECT_THAT(write_bundle_document(document), FailsWith(AppError::other(error)));
        // The writer refuses these documents, so the body is encoded directly to let the reader
        // meet the same bad value. The header still says version 1, so the exportFormat case fails
        // on the body's own field.
        const auto body = json::to_pretty(json::encode(document));
        EXPECT_THAT(parse_bundle_document("# generated-by: Orbiquill migration-format=1\n" + body),
                    FailsWith(AppError::other(error)));
    }
}

TEST(BundleDocument, StampsTheSecondsOfTheCurrentClock) {
    // The 999 milliseconds are cut off; rounding would give 1700000001. The fake clock has to be
    // in place before the call, which takes no time argument.
    FakeClock clock{std::chrono::milliseconds(1700000000999)};
    EXPECT_EQ(format_export_timestamp(), "1700000000");
}

}  // namespace
}  // namespace orbiquill::changing

#include "json/codec.h"

#include <functional>

#include "support/printers.h"

namespace orbiquill::test {
namespace {

enum class Sensor { Optical, Radar };

void describe(json::EnumSchema<Sensor>& schema) {
    schema.named("Sensor", "test");
    schema.variant("optical", Sensor::Optical);
    schema.variant("radar", Sensor::Radar);
    schema.variant("sar", Sensor::Radar);
}

struct Band {
    std::uint8_t index = 0;
    double gain = 1.5;
};

void describe(json::RecordSchema<Band>& schema) {
    schema.named("Band", "test");
    schema.field("index", &Band::index);
    schema.field("gain", &Band::gain).defaulted();
    schema.also_read_from_array();
}

struct Scene {
    Sensor sensor{};
    std::vector<Band> bands;
    std::optional<std::string> note;
    std::optional<std::map<std::string, bool>> flags;
};

void describe(json::RecordSchema<Scene>& schema) {
    schema.named("Scene", "test");
    schema.field("sensor", &Scene::sensor);
    schema.field("bands", &Scene::bands).defaulted();
    schema.field("note", &Scene::note);
    schema.field("flags", &Scene::flags).omitted_when_null();
}

using Case = std::pair<std::string, std::string>;

TEST(JsonCodec, ReadsWithDefaultsAndWritesInFieldOrder) {
    for (const auto& [text, written] : std::vector<Case>{
             {R"({"unknown":[{}],"sensor":"sar"})", R"({"sensor":"radar","bands":[],"note":null})"},
             {R"({"flags":{"b":true,"a":false},"note":"é","bands":[{"index":255},[1,2]],"sensor":"optical"})",
              R"({"sensor":"optical","bands":[{"index":255,"gain":1.5},{"index":1,"gain":2.0}],"note":"é",)"
              R"("flags":{"a":false,"b":true}})"},
         }) {
        EXPECT_THAT(json::decode_text<Scene>(text).map(json::encode<Scene>), SucceedsWith(IsJson(written)));
    }
}

TEST(JsonCodec, SaysWhichFieldOfWhichRecordIsWrongAndWhere) {
    for (
        const auto& [text, error] : std::vector<Case>{
            {"{}", "missing field `sensor` of struct Scene at line 1 column 2"},
            {"[]", "invalid type: sequence, expected struct Scene at line 1 column 2"},
            {R"({"sensor":"lidar"})",
             "unknown variant `lidar`, expected one of `optical`, `radar`, `sar` for field `sensor` of struct Scene "
             "at line 1 column 17"},
            {R"({"bands":null})",
             "invalid type: null, expected a sequence for field `bands` of struct Scene at line 1 column 13"},
            {"{\"bands\":[{\"index\":1},\n{\"index\":256}]}",
             "invalid value: integer `256`, expected u8 for field `index` of struct Band at line 2 column 12"},
            {R"({"bands":[{"index":-1}]})",
             "invalid value: integer `-1`, expected u8 for field `index` of struct Band at line 1 column 21"},
            {R"({"bands":[{"index":1.0}]})",
             "invalid type: floating point `1.0`, expected u8 for field `index` of struct Band at line 1 column 22"},
            {R"({"bands":[[1]]})",
             "invalid length 1, expected struct Band with 2 elements for field `bands` of struct Scene "
             "at line 1 column 13"},
            {R"({"flags":{"a":"yes"}})",
             R"(invalid type: string "yes", expected a boolean for field `flags` of struct Scene at line 1 column 19)"},
        }) {
        EXPECT_THAT(json::decode_text<Scene>(text).map(json::encode<Scene>), FailsWith(error));
    }
}

TEST(JsonWriter, ReplacesBytesThatAreNotUtf8) {
    EXPECT_EQ(json::to_compact("/data/\xFF"), "\"/data/\uFFFD\"");
}

TEST(JsonWriter, TakesTheTextOfAnAnswerGivenToIt) {
    const std::string text = R"({"index":7,"gain":2,"name":")" + std::string(1000, 'x') + R"("})";
    json::Written<Band> answer{text};
    Json value = json::Codec<json::Written<Band>>::write(std::move(answer));
    EXPECT_EQ(json::to_compact(value), text);
    const Json wrapped{{"ok", true}, {"value", std::move(value)}};
    EXPECT_EQ(json::to_compact(wrapped), R"({"ok":true,"value":)" + text + "}");
}

TEST(JsonWriter, PutsPrewrittenTextInItsPlaceAtAnyDepth) {
    const auto band = json::encode(json::Written<Band>{R"({"index":7,"gain":2})"});
    EXPECT_EQ(json::to_compact(band), R"({"index":7,"gain":2})");
    const Json nested{{"ok", true}, {"value", {{"bands", {band, 1, "\xFF"}}, {"none", nullptr}}}};
    EXPECT_EQ(json::to_compact(nested), R"({"ok":true,"value":{"bands":[{"index":7,"gain":2},1,")"
                                        "\uFFFD"
                                        R"("],"none":null}})");
    // Other binary values keep nlohmann's form, also beside a text, and the interface sees the written type's.
    const Json bytes = Json::binary({1, 2});
    EXPECT_EQ(json::to_compact(Json::array({bytes})), "[" + bytes.dump() + "]");
    for (const Json& beside : {Json::binary({}), Json::binary({}, 7)}) {
        const Json pair = Json::array({beside, "text"});
        EXPECT_EQ(json::to_compact(Json::array({pair, band})), "[" + pair.dump() + R"(,{"index":7,"gain":2}])");
    }
    json::TypeRegistry types;
    EXPECT_EQ((json::Codec<json::Written<Band>>::type(types, json::Use::Written)),
              json::Codec<Band>::type(types, json::Use::Written));
}

// A prewritten text whose buffer has `room` bytes to spare, as the answers' writers reserve it.
Json written(std::string_view text, std::size_t room) {
    std::string buffer;
    buffer.reserve(text.size() + room);
    buffer.assign(text);
    return json::prewritten(std::move(buffer));
}

TEST(JsonWriter, WritesATemporaryAsItWritesAValue) {
    const std::string large = R"({"envs":[")" + std::string(2000, 'e') + R"("]})";
    struct Shape {
        std::string name;
        std::function<Json(std::size_t room)> make;
        std::string expected;
    };
    const std::vector<Shape> shapes{
        {"bare text", [&](std::size_t room) { return written(large, room); }, large},
        {"text with invalid bytes, kept", [](std::size_t room) { return written("[\"\xFF\"]", room); }, "[\"\xFF\"]"},
        {"keys before and after",
         [&](std::size_t room) {
             return Json{{"ok", true}, {"value", written(large, room)}, {"after", {1, nullptr}}};
         },
         R"({"ok":true,"value":)" + large + R"(,"after":[1,null]})"},
        {"in an array",
         [&](std::size_t room) {
             return Json::array({1, written(large, room), "x"});
         },
         "[1," + large + R"(,"x"])"},
        {"larger text second",
         [&](std::size_t room) {
             return Json{{"small", written("[1]", room)}, {"large", written(large, room)}};
         },
         R"({"small":[1],"large":)" + large + "}"},
        {"larger text first",
         [&](std::size_t room) {
             return Json::array({Json::array({written(large, room)}), written("[2]", room), 3});
         },
         "[[" + large + "],[2],3]"},
        {"other text outside it",
         [&](std::size_t room) {
             return Json{{"na\xC3\xAFve\xFF", "\xC3\xA9\xFE"}, {"value", written(large, room)}, {"\xE2\x82", "\xF0"}};
         },
         "{\"na\xC3\xAFve\uFFFD\":\"\xC3\xA9\uFFFD\",\"value\":" + large + ",\"\uFFFD\":\"\uFFFD\"}"},
        {"a look-alike pair beside it",
         [&](std::size_t room) {
             return Json::array({Json::array({Json::binary({}, 7), "t"}), written(large, room)});
         },
         "[" + Json::array({Json::binary({}, 7), "t"}).dump() + "," + large + "]"},
        {"no text",
         [](std::size_t) {
             return Json{{"a", {1, "\xFF"}}, {"b", nullptr}};
         },
         "{\"a\":[1,\"\uFFFD\"],\"b\":null}"},
    };
    // Without room the text cannot take the rest; with room it does.
    for (const std::size_t room : {0, 256}) {
        for (const auto& shape : shapes) {
            SCOPED_TRACE(shape.name + ", room " + std::to_string(room));
            const Json value = shape.make(room);
            const auto from_value = json::to_compact(value);
            EXPECT_EQ(from_value, shape.expected);
            EXPECT_EQ(json::to_compact(shape.make(room)), from_value);
        }
    }
}

TEST(JsonWriter, GivesABareTextBackWithoutCopyingIt) {
    std::string text = "[\"" + std::string(1000, 'x') + "\"]";
    const char* const data = text.data();
    const auto copy = text;
    const auto written = json::to_compact(json::prewritten(std::move(text)));
    EXPECT_EQ(written.data(), data);
    EXPECT_EQ(written, copy);
}

TEST(JsonWriter, WritesAroundTheLargestTextInItsOwnBuffer) {
    const std::string large = "[\"" + std::string(1000, 'x') + "\"]";
    const auto make = [&](std::size_t room) {
        std::string text;
        text.reserve(large.size() + room);
        text.assign(large);
        return text;
    };
    struct Envelope {
        std::string name;
        std::function<Json(Json text)> around;
        std::string expected;
    };
    for (const auto& [name, around, expected] : std::vector<Envelope>{
             {"reply",
              [](Json text) {
                  return Json{{"id", 7}, {"ok", true}, {"value", std::move(text)}};
              },
              R"({"id":7,"ok":true,"value":)" + large + "}"},
             {"beside a smaller text",
              [](Json text) {
                  return Json::array({json::prewritten("[1]"), std::move(text), json::prewritten("2")});
              },
              "[[1]," + large + ",2]"},
         }) {
        SCOPED_TRACE(name);
        auto text = make(64);
        const char* const data = text.data();
        const auto written = json::to_compact(around(json::prewritten(std::move(text))));
        EXPECT_EQ(written.data(), data);
        EXPECT_EQ(written, expected);
    }
}

}  // namespace
}  // namespace orbiquill::test

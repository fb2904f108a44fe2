#include "json/codec.h"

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

}  // namespace
}  // namespace orbiquill::test

/*
 * Tests the preview of a package before it is imported: parse_devices_oqn takes pasted text or a
 * file path, checks it and returns counts, entries and warnings. A path goes through checks on its
 * form, its kind and its size before the content is read; then both sources share the checks on
 * encoding, export time, list sizes and single entries. The first failure ends the call, so many
 * cases here are about which error wins. Warnings never block: the result is still ready to
 * import.
 */
#include "features/bundles/import_devices.h"

#include <sys/stat.h>

#include <fstream>

#include "features/bundles/bundle_samples.h"
#include "features/bundles/machine_id.h"
#include "json/codec.h"
#include "support/odd_files.h"
#include "support/printers.h"
#include "support/temp_home.h"
#include "util/text.h"

namespace orbiquill::changing {
namespace {

using namespace test;
using namespace testing;
using namespace std::string_literals;

// Points the machine id at a file in the temporary directory, so that the comparison with the
// source machine does not depend on the computer running the tests.
class PackagePreview : public Test {
protected:
    PackagePreview() { put_file(dir.path() / "machine-id", "here\n"); }

    static Result<ParseDevicesOqnResult> of_text(const std::string& text) {
        return parse_devices_oqn({.oqn_text = text});
    }
    static Result<ParseDevicesOqnResult> of_file(const fs::path& path) {
        return parse_devices_oqn({.file_path = path.string()});
    }

    TempDir dir;
    // Uses dir, so it must be declared after it. It is set before the constructor body writes the
    // file, and no test reads the id earlier than that.
    ScopedEnv machine_id{"ORBIQUILL_MACHINE_ID_FILE", (dir.path() / "machine-id").string()};
};

TEST_F(PackagePreview, ChoosesTheTextBeforeTheFile) {
    const auto file = dir.path() / "m.OQN";
    auto document = sample_bundle();
    document.source_machine_id.reset();
    put_file(file, bundle_text(document));

    // Blank text does not count as text, so the file is used; its path is trimmed and .OQN is
    // accepted as the extension.
    EXPECT_THAT(parse_devices_oqn({.file_path = " " + file.string() + " ", .oqn_text = " \n"}), Succeeds());
    // The path leads nowhere, and success shows that it is not looked at once there is text.
    EXPECT_THAT(parse_devices_oqn({.file_path = "/missing.oqn", .oqn_text = bundle_text(document)}), Succeeds());
    EXPECT_THAT(parse_devices_oqn({.file_path = " ", .oqn_text = std::nullopt}),
                FailsWith(AppError::other("请提供 oqnText 或 filePath")));
    EXPECT_THAT(parse_devices_oqn({}), FailsWith(AppError::other("请提供 oqnText 或 filePath")));
    // The payload may also come as an array with the file path first; later items may be left out,
    // but three are too many.
    const auto from_array = json::decode<ParseDevicesOqnPayload>(Json::array({file.string()}));
    ASSERT_TRUE(from_array.has_value());
    EXPECT_THAT(parse_devices_oqn(*from_array), Succeeds());
    EXPECT_FALSE(json::decode<ParseDevicesOqnPayload>(Json::array({nullptr, nullptr, nullptr})).has_value());
}

TEST_F(PackagePreview, RefusesFilesBeforeReadingWhatTheyHold) {
    const auto in = [this](const char* name) { return dir.path() / name; };
    // Valid content in the wrongly named files leaves the name as the one reason to refuse them.
    const auto good = bundle_text(sample_bundle());
    put_file(in("good.oqn"), good);
    fs::create_symlink(in("good.oqn"), in("link.oqn"));
    fs::create_directories(in("x.oqn"));
    put_file(in("m.oqn.txt"), good);
    put_file(in("m"), good);
    put_file(in(".oqn"), good);
    put_file(in("empty.oqn"), "");
    put_file(in("nul.oqn"), "# a\0b"s);
    put_file(in("latin.oqn"), "# caf\xE9");
    ASSERT_EQ(::mkfifo(in("fifo.oqn").c_str(), 0600), 0);
    {
        // Seeking to the limit and writing one byte gives a file of 33554433 bytes without writing
        // the rest, so the size check is tested cheaply.
        std::ofstream big(in("big.oqn"));
        big.seekp(kBundleTextLimit);
        big.put('\n');
    }
    // The link is refused although its target is a good package. The name ".oqn" is all stem and
    // has no extension, so it fails like "m". The fifo has size 0 and is reported as empty, which
    // spares opening it and waiting for a writer.
    const std::vector<std::pair<fs::path, AppError>> cases{
        {"m.oqn", AppError::other("filePath 必须是绝对路径")},
        {in("link.oqn"), AppError::other("拒绝通过符号链接读取换机包（安全策略）")},
        {in("x.oqn"), AppError::other("filePath 指向目录而非文件: " + in("x.oqn").string())},
        {in("m.oqn.txt"), AppError::other("仅支持 .oqn 换机包（收到 " + in("m.oqn.txt").string() + "）")},
        {in("m"), AppError::other("仅支持 .oqn 换机包（收到 " + in("m").string() + "）")},
        {in(".oqn"), AppError::other("仅支持 .oqn 换机包（收到 " + in(".oqn").string() + "）")},
        {in("empty.oqn"), AppError::other(".oqn 文件为空")},
        {in("fifo.oqn"), AppError::other(".oqn 文件为空")},
        {in("big.oqn"), AppError::other(".oqn 文件过大（33554433 字节，上限 33554432）")},
        {in("nul.oqn"), AppError::other(".oqn 含有非法空字节，不是有效文本")},
        {in("latin.oqn"), AppError::other(".oqn 必须为 UTF-8 编码（跨平台统一）")},
    };
    for (const auto& [path, error] : cases) EXPECT_THAT(of_file(path), FailsWith(error)) << path;
    // A missing file is an Io error; what follows the path is left open in the check.
    EXPECT_THAT(of_file(in("gone.oqn")),
                FailsWith(IsError(AppError::Kind::Io, StartsWith("无法读取 .oqn 元数据 " + in("gone.oqn").string()))));
}

// Nothing that lies at the name is waited on or read: what has no size of its own is empty, a link is refused.
TEST_F(PackagePreview, NeverWaitsOnWhatLiesAtTheName) {
    for (const auto& odd : odd_files()) {
        const auto path = dir.path() / (odd.stem() + ".oqn");
        odd.plant(path);
        // symlink_status looks at the entry itself, so a link is recognised whatever it points to,
        // even if the target is gone.
        const bool link = fs::is_symlink(fs::symlink_status(path));
        const auto error = link ? AppError::other("拒绝通过符号链接读取换机包（安全策略）")
                           : odd.kind == "directory" ? AppError::other("filePath 指向目录而非文件: " + path.string())
                                                     : AppError::other(".oqn 文件为空");
        EXPECT_THAT(of_file(path), FailsWith(error)) << odd;
    }
}

TEST_F(PackagePreview, AcceptsAFileOfExactlyTheLimitAndCountsItsBytes) {
    auto text = bundle_text(sample_bundle());
    const auto exact = dir.path() / "exact.oqn";
    // Trailing spaces fill the file up to the limit without making the package invalid.
    put_file(exact, text + std::string(kBundleTextLimit - text.size(), ' '));
    EXPECT_THAT(of_file(exact), Succeeds());

    std::string crlf = "\xEF\xBB\xBF";
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    put_file(dir.path() / "crlf.oqn", crlf);
    // For a file the bytes on disk are counted, mark and carriage returns included; for pasted
    // text the count is taken after cleaning, so the same input gives the smaller number.
    EXPECT_EQ(of_file(dir.path() / "crlf.oqn").value().source_bytes, crlf.size());
    EXPECT_EQ(of_text(crlf).value().source_bytes, text.size());
}

TEST_F(PackagePreview, NormalisesPastedText) {
    EXPECT_THAT(of_text("\xEF\xBB\xBF \n"), FailsWith(AppError::other(".oqn 内容为空")));
    EXPECT_THAT(of_text("\xEF\xBB\xBF"), FailsWith(AppError::other(".oqn 内容为空")));
    EXPECT_THAT(of_text("# x\0"s), FailsWith(AppError::other(".oqn 含有非法空字符")));
    // Packages open with comment lines. Unless a lone carriage return became a line break, the
    // first comment would swallow the whole document.
    auto lone_cr = bundle_text(sample_bundle());
    std::ranges::replace(lone_cr, '\n', '\r');
    EXPECT_THAT(of_text(lone_cr), Succeeds());
}

TEST_F(PackagePreview, ChecksTheExportTimeAndTheListSizes) {
    // An empty error text marks the accepted case, and there exported_at comes back with its
    // spaces. A blank time counts as missing; a fraction or a minus sign is refused.
    for (const auto& [exported_at, error] : std::map<std::string, std::string>{
             {" 1700000000 ", ""},
             {" ", "换机包缺少 exportedAt"},
             {"1700000000.5", "exportedAt 必须为 Unix 秒数字字符串（收到 1700000000.5）"},
             {"-1", "exportedAt 必须为 Unix 秒数字字符串（收到 -1）"},
         }) {
        auto document = sample_bundle();
        document.exported_at = exported_at;
        const auto result = of_text(bundle_text(document));
        if (error.empty()) {
            EXPECT_EQ(result.value().exported_at, exported_at);
        } else {
            EXPECT_THAT(result, FailsWith(AppError::other(error)));
        }
    }
    // Each list is one over its limit, and the list before is cleared first, so that just one
    // limit is broken at a time.
    auto many = sample_bundle();
    many.environments.assign(65, sample_environment_entry(" base"));
    EXPECT_THAT(of_text(bundle_text(many)), FailsWith(AppError::other("换机包环境数过多（65，上限 64）")));
    many.environments.clear();
    many.templates.assign(129, sample_template_entry());
    EXPECT_THAT(of_text(bundle_text(many)), FailsWith(AppError::other("换机包模版数过多（129，上限 128）")));
    many.templates.clear();
    many.gee_tasks.assign(10001, sample_task_row());
    EXPECT_THAT(of_text(bundle_text(many)), FailsWith(AppError::other("换机包 GEE 任务数过多（10001，上限 10000）")));
}

TEST_F(PackagePreview, WarnsAboutTheSourceMachineFirst) {
    const auto here = compute_machine_id().value();
    using Warnings = std::vector<std::string>;
    // The own id is recognised after trimming, but its upper-case form counts as another machine
    // and gives no warning about the source. The remark on the empty package comes last in each
    // case.
    const std::vector<std::pair<std::optional<std::string>, Warnings>> cases{
        {std::nullopt, Warnings{"换机包未记录 sourceMachineId", "换机包不含环境、模版或 GEE 任务（空包仍可解析）"}},
        {" " + here + " ", Warnings{"换机包来源于本机设备码；导入到本机通常无必要，请确认是否误选",
                                    "换机包不含环境、模版或 GEE 任务（空包仍可解析）"}},
        {text::to_ascii_upper(here), Warnings{"换机包不含环境、模版或 GEE 任务（空包仍可解析）"}},
    };
    for (const auto& [source, warnings] : cases) {
        auto document = sample_bundle();
        document.source_machine_id = source;
        const auto result = of_text(bundle_text(document));
        ASSERT_THAT(result, Succeeds());
        EXPECT_EQ(result->warnings, warnings);
        EXPECT_TRUE(result->ready_to_import);
    }
}

TEST_F(PackagePreview, ListsEveryEntryOrFailsAtTheFirstBadOne) {
    // The preview takes lab packages as well as migration packages.
    auto document = sample_bundle(std::string(kLabKind));
    document.environments = {sample_environment_entry("gis")};
    document.templates = {sample_template_entry()};
    auto result = of_text(bundle_text(document)).value();
    EXPECT_EQ(result.kind, "lab-bundle");
    EXPECT_EQ(result.environment_count, 1U);
    EXPECT_EQ(result.template_count, 1U);
    EXPECT_EQ(result.gee_task_count, 0U);
    EXPECT_EQ(result.environments.at(0).env_name, "gis");
    EXPECT_EQ(result.templates.at(0).template_id, "custom-1");

    // This id belongs to a template shipped with the software. The good entry before it makes the
    // error say templates[1], counted from 0, and the whole call fails instead of returning the
    // entries that were fine.
    document.templates.push_back(sample_template_entry("geospatial"));
    document.environments.at(0).package_count = 99;
    EXPECT_THAT(of_text(bundle_text(document)),
                FailsWith(AppError::other("templates[1] 拒绝软件预设模版 id `geospatial`（换机仅接受用户自建）")));
}

}  // namespace
}  // namespace orbiquill::changing

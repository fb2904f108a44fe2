/*
 * Tests how a request path becomes a file's content and content type. The lookup goes through a
 * row of fallbacks that ends at /index.html, and the packed content comes back unpacked. A request
 * fails when even the entry document is absent or when the packed bytes are damaged.
 */
#include "shell/assets.h"

#include "shell/packed_files.h"
#include "support/printers.h"
#include "support/recorders.h"

namespace orbiquill::shell {
namespace {

using namespace test;

TEST(Assets, APathFindsItsFileOrFallsBackInOrder) {
    // The entries marked "shadowed" lose to an earlier step: an exact name goes before name.html,
    // and that before name/index.html.
    const PackedFiles files({{"/index.html", "entry"},
                             {"/a_b.js", "script"},
                             {"/help", "bare"},
                             {"/help.html", "shadowed"},
                             {"/about.html", "page"},
                             {"/about/index.html", "shadowed"},
                             {"/docs/index.html", "folder"},
                             {"/100%", "percent"},
                             {"/\uFFFD", "replaced"},
                             {"/empty.css", ""}});
    // Percent escapes are decoded and one trailing slash is dropped, so "/a_b.js//" still ends in
    // a slash and falls back to the entry. Case matters. A lone percent sign stays as it is, and a
    // byte that is not UTF-8 becomes U+FFFD. An empty file counts as found.
    const std::pair<const char*, const char*> cases[] = {
        {"", "entry"},         {"/", "entry"},         {"/index.html", "entry"}, {"/a_b.js", "script"},
        {"a_b.js", "script"},  {"/a_b.js/", "script"}, {"/a_b.js//", "entry"},   {"/a%5Fb%2ejs", "script"},
        {"/A_b.js", "entry"},  {"/help", "bare"},      {"/about", "page"},       {"/docs/", "folder"},
        {"/welcome", "entry"}, {"/100%", "percent"},   {"/%FF", "replaced"},     {"/../../etc/hosts", "entry"},
        {"/empty.css", ""},
    };
    for (const auto& [path, content] : cases)
        EXPECT_EQ(resolve_asset(files.table(), path).value().content, content) << path;
}

TEST(Assets, MediaAreKnownByContentAndTheRestByExtension) {
    // The .jpg and .png rows have their contents swapped to show that the extension does not
    // decide for media. Content that is not recognized, under an extension without a type of its
    // own, gives text/html.
    const struct {
        const char* key;
        const char* content;
        const char* type;
    } cases[] = {
        {"/a.html", "<p>", "text/html"},        {"/a.js", "1", "text/javascript"},
        {"/a.css", "p{}", "text/css"},          {"/a.svg", "<svg/>", "image/svg+xml"},
        {"/tagged.mp3", "ID3\4", "audio/mpeg"}, {"/bare.mp3", "\xFF\xFB\x90", "audio/mpeg"},
        {"/a.jpg", "\x89PNG\r\n", "image/png"}, {"/a.png", "\xFF\xD8\xFF\xE0", "image/jpeg"},
        {"/fake.png", "text", "text/html"},     {"/a.txt", "text", "text/html"},
    };
    for (const auto& [key, content, type] : cases) {
        const PackedFiles files({std::pair<const std::string, std::string>(key, content)});
        EXPECT_STREQ(resolve_asset(files.table(), key).value().content_type, type) << key;
    }
}

TEST(Assets, AFileLargerThanTheDecodersWindowComesBackWhole) {
    const auto content = std::string(5'000'000, 'x') + "end";
    const PackedFiles files({{"/index.html", content}});
    // Comparing inside EXPECT_TRUE keeps five megabytes out of a failure message.
    EXPECT_TRUE(resolve_asset(files.table(), "/").value().content == content);
}

TEST(Assets, ARequestFailsWithoutAnEntryDocumentOrWithADamagedFile) {
    const auto packed = compress("the whole of a script");
    // The entry is a view into packed, which must outlive the table.
    const PackedFile table[] = {{"/cut.js", std::string_view(packed).substr(0, packed.size() / 2)}};
    LogCapture log;

    EXPECT_FALSE(resolve_asset(table, "/missing.js"));
    EXPECT_FALSE(resolve_asset(table, "/cut.js"));
    // One error for each request: no entry document to fall back to, and a file cut in half.
    EXPECT_EQ(log.count("[shell][ERROR]"), 2);
}

}  // namespace
}  // namespace orbiquill::shell

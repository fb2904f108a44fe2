// What the build puts into the executable and beside it.
#include "shell/assets.h"
#include "support/child.h"
#include "support/printers.h"
#include "support/temp_home.h"

namespace orbiquill::test {
namespace {

using testing::Contains;
using testing::EndsWith;

// The comparison runs in both directions. Each regular file below ui/dist must resolve to an entry
// with the same bytes, and the size check at the end catches an entry that has no file there.
TEST(Packaging, EveryFileOfTheInterfacesBuildIsServedAsItWasBuilt) {
    const auto dist = fs::path(ORBIQUILL_BUILD_DIR) / "ui/dist";
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        // The recursive walk yields directories as well, which have no content to compare and
        // would spoil the count.
        if (!entry.is_regular_file()) continue;
        ++files;
        const auto asset =
            shell::resolve_asset(shell::embedded_interface(), entry.path().lexically_relative(dist).string());
        EXPECT_TRUE(asset.value().content == file_content(entry.path())) << entry.path();
        // The resolver takes any kind of file that it does not know for a page.
        EXPECT_EQ(std::string_view(asset->content_type) == "text/html", entry.path().extension() == ".html")
            << entry.path();
    }
    EXPECT_EQ(shell::embedded_interface().size(), files);
}

TEST(Packaging, InstallingMakesTheApplicationTheHandlerOfTemplateFiles) {
    const TempHome home;
    const auto prefix = home.path() / ".local";
    // The prefix is .local in the temporary home, and .local/share is the default place for a
    // user's data, so gio can find what was installed.
    output_of({"cmake", "--install", ORBIQUILL_BUILD_DIR, "--prefix", prefix});
    put_file(home.path() / "lab.oqt", "# a template\n{}");

    const auto launcher = prefix / "share/applications/com.ortwell.orbiquill.desktop";
    // The validator prints nothing about a valid entry, so empty output is the pass.
    EXPECT_THAT(output_of({"desktop-file-validate", launcher}), testing::IsEmpty());
    EXPECT_THAT(file_content(launcher), testing::HasSubstr("Exec=\"" + prefix.string() + "/bin/orbiquill\" %F\n"));
    EXPECT_TRUE(is_file(prefix / "bin/orbiquill"));
    EXPECT_TRUE(is_file(prefix / "lib/orbiquill/web-process/orbiquill-web-process.so"));
    EXPECT_THAT(output_of({"gio", "info", "-a", "standard::content-type", home.path() / "lab.oqt"}),
                Contains(EndsWith("application/x-orbiquill-template")));
    // The first line that gio prints names the default application, which has to be the installed
    // launcher.
    EXPECT_THAT(output_of({"gio", "mime", "application/x-orbiquill-template"}).at(0), EndsWith(launcher.filename()));
}

}  // namespace
}  // namespace orbiquill::test

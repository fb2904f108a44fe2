/*
 * Reads the name and version of Python distributions from their metadata folders, then scans the
 * site-packages folders of an environment for them. The scan keeps distributions that a catalogue
 * knows, lists them under the catalogue's names and leaves out those the caller names as already
 * known.
 */
#include "features/discovery/site_packages.h"

#include "support/printers.h"
#include "support/temp_home.h"

namespace orbiquill::test {
namespace {

using conda::DistMetadata;
using conda::PipPackageEntry;
using testing::ElementsAre;
using testing::IsEmpty;

TEST(DistMetadata, TakesTheFirstNameAndVersionLines) {
    const TempDir dir;
    const auto folder = [&dir](const std::string& name, const std::string& file, const std::string& text) {
        put_file(dir.path() / name / file, text);
        return dir.path() / name;
    };
    // The order of the lines does not matter, and blanks and carriage returns around a value are
    // cut off.
    EXPECT_EQ(conda::read_dist_metadata(folder("a.dist-info", "METADATA", "Version: 2.0\r\nName:  Alpha \r\n")),
              (DistMetadata{"Alpha", "2.0"}));
    // The first Name line wins, and a missing version is an empty string. A missing name, by
    // contrast, makes the whole result empty, as do the lower-case key, the blank value and the
    // invalid UTF-8 byte below.
    EXPECT_EQ(conda::read_dist_metadata(folder("b.egg-info", "PKG-INFO", "Name: beta\n\nName: other\nname: x\n")),
              (DistMetadata{"beta", ""}));
    EXPECT_EQ(conda::read_dist_metadata(folder("c.dist-info", "METADATA", "name: gamma\nVersion: 1\n")), std::nullopt);
    EXPECT_EQ(conda::read_dist_metadata(folder("d.dist-info", "METADATA", "Name:   \nVersion: 1\n")), std::nullopt);
    EXPECT_EQ(conda::read_dist_metadata(folder("e.dist-info", "METADATA", "Name: \xff\n")), std::nullopt);
    EXPECT_EQ(conda::read_dist_metadata(dir.path() / "none.dist-info"), std::nullopt);
}

TEST(SitePackages, ListsOnlyTheCataloguesPipOnlyDistributionsOnce) {
    const TempDir dir;
    const auto& prefix = dir.path();
    const auto dist = [&prefix](const std::string& site, const std::string& folder, const std::string& name) {
        put_file(prefix / site / folder / "METADATA", "Name: " + name + "\nVersion: 1.0+cpu\n");
    };
    dist("lib/python3.11/site-packages", "torch-2.3.dist-info", "Torch");
    dist("lib/python3.11/site-packages", "forge3d-0.9.dist-info", "Forge3D");
    dist("lib/python3.11/site-packages", "imagesize-1.4.dist-info", "imagesize");
    dist("lib/site-packages", "torch-2.2.dist-info", "torch");  // a later folder: the first one wins
    put_file(prefix / "lib/python3.11/site-packages/forge3d-0.8.egg-info", "Name: forge3d\n");  // a file
    // The upper-case Lib folder is named first although nothing here creates it. The python3.11
    // folder precedes the plain one, so its torch is the one taken.
    EXPECT_THAT(conda::site_packages_dirs(prefix),
                ElementsAre(prefix / "Lib/site-packages", prefix / "lib/python3.11/site-packages",
                            prefix / "lib/site-packages"));

    // Torch appears under its catalogue name pytorch, and imagesize is not in the catalogue. The
    // versions come from the metadata, not from the folder names.
    EXPECT_THAT(conda::scan_site_packages(prefix, {}),
                ElementsAre(PipPackageEntry{"forge3d", "1.0+cpu"}, PipPackageEntry{"pytorch", "1.0+cpu"}));
    // Names to leave out are compared without letter case, and torch is matched by its catalogue
    // name.
    EXPECT_THAT(conda::scan_site_packages(prefix, {"FORGE3D", "pytorch"}), IsEmpty());
    EXPECT_THAT(conda::scan_site_packages(prefix / "none", {}), IsEmpty());
}

}  // namespace
}  // namespace orbiquill::test

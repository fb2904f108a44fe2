/*
 * Runs the updater from check to installed files against a loopback server and a throw-away
 * install. The fixture lays out an old install with its marker, offer() publishes a manifest and a
 * package, and check_and_install() takes the id from the check's answer into the download. Tests
 * then compare the files below the prefix, the requests the server saw and the events reported. A
 * refusal has to leave the files exactly as they were, so snapshots are taken before and after.
 */
#include "updater/updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "support/loopback_server.h"
#include "support/minisign_signer.h"
#include "support/tar_builder.h"
#include "support/temp_home.h"
#include "updater/install.h"

namespace orbiquill::updater {
namespace {

using test::LoopbackServer;
using test::MinisignSigner;
using test::TarEntry;

constexpr const char* kManifestPath = "/Orbiquill_Beta/latest.json";

// The marker is the JSON list of files that belong to an install, with paths relative to the
// prefix.
std::string marker_of(const std::vector<std::string>& files) {
    return Json{{"files", files}}.dump();
}

// Every file below `root` with its content.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // Keys are paths relative to the root, so two snapshots compare equal when the same files hold
    // the same bytes. Folders get no entry of their own.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = *read_file(entry.path());
    }
    return files;
}

class UpdaterTest : public ::testing::Test {
protected:
    UpdaterTest() {
        write("bin/orbiquill", "old program");
        write("share/doc/old.txt", "old notes");
        write("share/com.ortwell.orbiquill/install.json", marker_of({"bin/orbiquill", "share/doc/old.txt"}));
        // This file is in no marker, so an update has to leave it alone.
        write("share/unrelated.txt", "not ours");
    }

    // Returns void because the ASSERT macros need that; a failure leaves this helper, not its
    // caller.
    void write(const std::string& relative, const std::string& content) {
        ASSERT_TRUE(ensure_directory((prefix() / relative).parent_path()));
        ASSERT_TRUE(write_file(prefix() / relative, content));
    }

    fs::path prefix() const { return dir_.path() / "prefix"; }

    Updater updater(const MinisignSigner& trusted) {
        // The key is copied into the callback, but the server is reached through `this`, so the
        // updater must not outlive the fixture.
        return Updater(
            [this, key = trusted.public_key_base64()] {
                return Result<UpdateSource>(UpdateSource{server_.url(kManifestPath), key});
            },
            prefix() / "bin/orbiquill");
    }

    // Offers `package` as `version`, signed as given.
    void offer(const std::string& version, const std::string& package, const std::string& signature_file) {
        // The signature field carries the whole signature file in base64. An empty one is passed
        // on as an empty string, which stands for a package without a signature.
        const Json manifest{{"version", version},
                            {"notes", "Fixes"},
                            {"pub_date", "2026-09-01T00:00:00Z"},
                            {"platforms",
                             {{"linux-x86_64",
                               {{"url", server_.url("/package.tar.gz")},
                                {"signature", signature_file.empty() ? "" : test::base64(signature_file)}}}}}};
        server_.serve(kManifestPath, {{.body = manifest.dump()}});
        server_.serve("/package.tar.gz", {{.body = package}});
    }

    // Tests call this separately to serve, to sign and to measure the package, so it has to give
    // the same bytes each time. Its marker drops old.txt and lists new.txt.
    static std::string good_package() {
        return test::make_tar({
            TarEntry::directory("bin"),
            TarEntry::program("bin/orbiquill", "new program"),
            TarEntry::file("share/doc/new.txt", "new notes"),
            TarEntry::file("share/com.ortwell.orbiquill/install.json",
                           marker_of({"bin/orbiquill", "share/doc/new.txt"})),
        });
    }

    // Checks, then installs the offer; the events it reported are kept in `events_`.
    Result<> check_and_install(Updater& updater) {
        auto offer = updater.check();
        if (!offer) return tl::unexpected(offer.error());
        EXPECT_FALSE(offer->is_null());
        // The expectation above already marks the test as failed. Without it, a test that expects
        // a refusal would pass when the check had simply found nothing to offer.
        if (offer->is_null()) return fail(AppError::other("nothing offered"));
        const Progress progress{[this](std::string_view event, Json data) {
            // Events with a chunkLength are stored by name alone, since the number and size of
            // chunks depend on how the download arrives. The others keep their JSON after a space,
            // as in "Finished {}".
            events_.push_back(std::string(event) + (data.contains("chunkLength") ? "" : " " + data.dump()));
        }};
        return updater.download_and_install(offer->at("rid").get<std::uint64_t>(), progress, {});
    }

    test::TempDir dir_;
    LoopbackServer server_;
    MinisignSigner signer_;
    std::vector<std::string> events_;
};

TEST_F(UpdaterTest, CheckMakesOneRequestAndOffersOnlyNewerVersions) {
    struct Case {
        const char* version;
        bool offered;
    };
    // The running version is 0.4.0-beta.1. The final 0.4.0 ranks above its own beta and is
    // offered, while the same version, the alpha and 0.3.9 are not.
    for (const auto& [version, offered] : {Case{"0.5.0", true}, Case{"0.4.0", true}, Case{"0.4.0-beta.1", false},
                                           Case{"0.4.0-alpha", false}, Case{"0.3.9", false}}) {
        offer(version, good_package(), signer_.sign(good_package()));
        auto checker = updater(signer_);
        // The server's list also holds the requests of earlier rounds, so only the difference
        // counts.
        const auto before = server_.requests().size();
        const auto answer = checker.check();
        ASSERT_TRUE(answer) << answer.error().fmt_display();
        // One request means that the manifest was read and the package was not fetched yet.
        EXPECT_EQ(server_.requests().size(), before + 1) << version;
        EXPECT_EQ(!answer->is_null(), offered) << version;
        // A null answer has no fields to look at and no id to release.
        if (!offered) continue;
        EXPECT_EQ(answer->at("version"), version);
        EXPECT_EQ(answer->at("body"), "Fixes");
        EXPECT_EQ(answer->at("date"), "2026-09-01T00:00:00Z");
        EXPECT_EQ(answer->at("currentVersion"), "0.4.0-beta.1");
        EXPECT_EQ(answer->at("rawJson").at("version"), version);
        EXPECT_TRUE(checker.release(answer->at("rid").get<std::uint64_t>()));
        // The first release used up the id, so a second one has nothing to release.
        EXPECT_FALSE(checker.release(answer->at("rid").get<std::uint64_t>()));
    }
}

TEST_F(UpdaterTest, InstallsAGoodPackageIntoAMarkedInstall) {
    offer("0.5.0", good_package(), signer_.sign(good_package()));
    auto installer = updater(signer_);
    const auto installed = check_and_install(installer);
    ASSERT_TRUE(installed) << installed.error().fmt_display();

    const auto files = snapshot(prefix());
    EXPECT_EQ(files.at("bin/orbiquill"), "new program");
    EXPECT_EQ(files.at("share/doc/new.txt"), "new notes");
    EXPECT_EQ(files.at("share/unrelated.txt"), "not ours");
    // The old marker listed this file and the new one does not, so the update removes it.
    EXPECT_FALSE(files.contains("share/doc/old.txt"));
    EXPECT_EQ(files.at("share/com.ortwell.orbiquill/install.json"), marker_of({"bin/orbiquill", "share/doc/new.txt"}));
    // The four are the program, the new notes, the new marker and the unrelated file; anything
    // left over from staging would raise the count.
    EXPECT_EQ(files.size(), 4u) << "the staging folder is gone";
    // Snapshots hold no permissions, so the execute right is checked on its own.
    EXPECT_EQ(::access((prefix() / "bin/orbiquill").c_str(), X_OK), 0);
    // Started has to announce the full size of the package as served.
    const Json started{{"contentLength", good_package().size()}};
    EXPECT_EQ(events_.front(), "Started " + started.dump());
    EXPECT_EQ(events_.back(), "Finished {}");
}

TEST_F(UpdaterTest, RefusedPackagesLeaveEveryFileAsItWas) {
    const MinisignSigner stranger;
    auto flipped = good_package();
    // The middle byte changes but the size does not, and the signature is still that of the
    // unflipped package.
    flipped[flipped.size() / 2] ^= 0x01;
    // This package and the next two are signed with the trusted key, so their refusal has to come
    // from what they contain.
    const auto with_link = test::make_tar({
        TarEntry::program("bin/orbiquill", "new program"),
        TarEntry::symlink("share/doc/new.txt", "/etc/passwd"),
        TarEntry::file("share/com.ortwell.orbiquill/install.json", marker_of({"bin/orbiquill"})),
    });
    // The archive itself holds no outside entry; only its marker names a path above the prefix.
    const auto escaping = test::make_tar({
        TarEntry::program("bin/orbiquill", "new program"),
        TarEntry::file("share/com.ortwell.orbiquill/install.json", marker_of({"bin/orbiquill", "../outside"})),
    });
    const auto unmarked = test::make_tar({TarEntry::program("bin/orbiquill", "new program")});
    struct Case {
        const char* name;
        std::string package;
        std::string signature;
    };
    const Case cases[] = {
        {"one flipped byte", flipped, signer_.sign(good_package())},
        {"signed by another key", good_package(), stranger.sign(good_package())},
        {"without a signature", good_package(), ""},
        {"with a link", with_link, signer_.sign(with_link)},
        {"listing a path outside", escaping, signer_.sign(escaping)},
        {"without a marker", unmarked, signer_.sign(unmarked)},
    };
    // Taken once for all cases, so damage done by one of them cannot become the baseline of the
    // next.
    const auto before = snapshot(prefix());
    for (const auto& entry : cases) {
        offer("0.5.0", entry.package, entry.signature);
        auto installer = updater(signer_);
        EXPECT_FALSE(check_and_install(installer)) << entry.name;
        EXPECT_EQ(snapshot(prefix()), before) << entry.name;
    }
}

TEST_F(UpdaterTest, RefusesCopiesItMustNotChangeBeforeDownloading) {
    // Offers a good, newer, properly signed package, which leaves the state of the installed copy
    // as the only reason to refuse. A failed ASSERT ends this lambda, not the whole test.
    const auto refuse = [this](const char* name) {
        offer("0.5.0", good_package(), signer_.sign(good_package()));
        auto installer = updater(signer_);
        const auto before = snapshot(prefix());
        const auto requests = server_.requests().size();
        const auto installed = check_and_install(installer);
        ASSERT_FALSE(installed) << name;
        EXPECT_THAT(installed.error().detail(), ::testing::StartsWith(std::string(kManagedCopyTag))) << name;
        // The check accounts for the one request, so the refusal came before the package was asked
        // for.
        EXPECT_EQ(server_.requests().size(), requests + 1) << name << ": only the manifest was read";
        EXPECT_EQ(snapshot(prefix()), before) << name;
    };

    const auto marker = prefix() / kMarkerPath;
    // Kept so that the marker can be put back; otherwise the ownership case below would be refused
    // for the missing marker instead.
    const auto saved = *read_file(marker);
    fs::remove(marker);
    refuse("an unmarked install");
    ASSERT_TRUE(write_file(marker, saved));

    // Only the superuser can give a file to someone else.
    if (::geteuid() == 0) {
        // A group of -1 leaves the group unchanged, and lchown acts on the path itself without
        // following a link. The owner is set back to 0 afterwards.
        ASSERT_EQ(::lchown((prefix() / "bin/orbiquill").c_str(), 4321, static_cast<gid_t>(-1)), 0);
        refuse("another user's program");
        ASSERT_EQ(::lchown((prefix() / "bin/orbiquill").c_str(), 0, static_cast<gid_t>(-1)), 0);
    }

    // These paths go straight to locate_install, without a server or an offer: one is in the
    // system's program folder, the other in a build folder outside the prefix.
    EXPECT_THAT(locate_install("/usr/bin/orbiquill").error().detail(),
                ::testing::StartsWith(std::string(kManagedCopyTag)));
    EXPECT_THAT(locate_install(dir_.path() / "build/orbiquill").error().detail(),
                ::testing::StartsWith(std::string(kManagedCopyTag)));
}

TEST(UpdateSource, TakesOnlyHttpsOrLoopbackEndpoints) {
    {
        // Each variable lives in its own block, so the earlier value is back before the next one
        // is set. Plain http to a named host is refused, while the loopback address below is
        // accepted.
        const test::ScopedEnv endpoint("ORBIQUILL_UPDATE_URL", "http://updates.example.com/latest.json");
        EXPECT_FALSE(configured_update_source());
    }
    {
        const test::ScopedEnv endpoint("ORBIQUILL_UPDATE_URL", "http://127.0.0.1:9/Orbiquill_Beta/latest.json");
        EXPECT_EQ(configured_update_source()->endpoint, "http://127.0.0.1:9/Orbiquill_Beta/latest.json");
    }
    // Unsets the variable, so that the built-in endpoint is tested even when the surrounding
    // environment defines one.
    const test::ScopedEnv endpoint("ORBIQUILL_UPDATE_URL", std::nullopt);
    const auto configured = configured_update_source();
    ASSERT_TRUE(configured);
    EXPECT_THAT(configured->endpoint, ::testing::StartsWith("https://"));
    EXPECT_THAT(configured->endpoint, ::testing::EndsWith("/Orbiquill_Beta/latest.json"));
}

}  // namespace
}  // namespace orbiquill::updater

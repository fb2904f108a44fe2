// The updater as orbiquill-headless serves it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/headless.h"
#include "support/loopback_server.h"
#include "support/minisign_signer.h"
#include "support/tar_builder.h"

namespace orbiquill::test {
namespace {

TEST(HeadlessUpdater, OffersAnUpdateAndRefusesToChangeTheBuildTree) {
    const TempHome home;
    LoopbackServer server;
    const MinisignSigner signer;
    const auto package = make_tar({TarEntry::file("share/doc/NEWS", "new")});
    const Json manifest{
        {"version", "0.5.0"},
        {"platforms",
         {{"linux-x86_64", {{"url", server.url("/package.tar.gz")}, {"signature", base64(signer.sign(package))}}}}}};
    server.serve("/Orbiquill_Beta/latest.json", {{.body = manifest.dump()}});
    server.serve("/package.tar.gz", {{.body = package}});
    const ScopedEnv endpoint("ORBIQUILL_UPDATE_URL", server.url("/Orbiquill_Beta/latest.json"));
    const ScopedEnv key("ORBIQUILL_UPDATE_PUBKEY", signer.public_key_base64());

    Headless app;
    const auto offer = app.call("plugin:updater|check");
    ASSERT_TRUE(offer) << offer.error().dump();
    EXPECT_EQ(offer->at("version"), "0.5.0");
    EXPECT_EQ(offer->at("currentVersion"), "0.4.0-beta.1");

    const auto installed = app.call("plugin:updater|download_and_install", {{"rid", offer->at("rid")}});
    ASSERT_FALSE(installed);
    EXPECT_THAT(installed.error().at("message").get<std::string>(), ::testing::HasSubstr("managed-copy:"));
    EXPECT_THAT(server.requests(), ::testing::ElementsAre("/Orbiquill_Beta/latest.json"));

    EXPECT_TRUE(app.call("plugin:resources|close", {{"rid", offer->at("rid")}}));
    const auto released = app.call("plugin:updater|download_and_install", {{"rid", offer->at("rid")}});
    EXPECT_FALSE(released);
}

}  // namespace
}  // namespace orbiquill::test

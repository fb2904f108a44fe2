/*
 * Checks signature verification from two sides: against signatures made by the test signer, and
 * against those of the real minisign tool where it is installed. Keys are parsed first, then
 * verify_signature gets the key, the data and the text of the signature file. Besides the accepted
 * cases, changed data, wrong keys, altered comments and unparsable text each have to be refused.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/minisign_signer.h"
#include "support/temp_home.h"

namespace orbiquill::updater {
namespace {

using test::MinisignSigner;

const std::string kData = "the bytes of an update package";

PublicKey key_of(const MinisignSigner& signer) {
    auto key = PublicKey::parse_base64(signer.public_key_base64());
    // The streamed key.error() is evaluated only when the expectation fails, so a good key never
    // has its error read.
    EXPECT_TRUE(key) << key.error();
    return *key;
}

TEST(Minisign, AcceptsPlainAndPrehashedSignatures) {
    const MinisignSigner signer;
    for (const auto mode : {MinisignSigner::Mode::Plain, MinisignSigner::Mode::Prehashed}) {
        const auto verified = verify_signature(key_of(signer), kData, signer.sign(kData, mode));
        EXPECT_TRUE(verified) << verified.error();
    }
}

TEST(Minisign, RefusesChangedDataOtherKeysAndForgedComments) {
    const MinisignSigner signer, stranger;
    auto flipped = kData;
    // Index 3 is the space after "the"; flipping its lowest bit turns 0x20 into 0x21, a "!", and
    // the length stays the same.
    flipped[3] ^= 0x01;
    const auto signature = signer.sign(kData);
    auto forged = signature;
    // "timestamp:0" is 11 characters long, so just its digit changes and the data's own signature
    // stays intact. Should the signer stop writing this text, find gives npos and replace throws
    // instead of leaving an unforged case.
    forged.replace(forged.find("timestamp:0"), 11, "timestamp:9");

    struct Case {
        const char* name;
        std::string data;
        std::string signature;
        PublicKey key;
    };
    const Case cases[] = {
        {"one flipped byte", flipped, signature, key_of(signer)},
        {"another key", kData, stranger.sign(kData), key_of(signer)},
        {"checked with another key", kData, signature, key_of(stranger)},
        {"a changed trusted comment", kData, forged, key_of(signer)},
        {"no signature", kData, "", key_of(signer)},
        {"garbage", kData, "untrusted comment: x\n!!!\ntrusted comment: y\n###\n", key_of(signer)},
    };
    for (const auto& entry : cases) {
        EXPECT_FALSE(verify_signature(entry.key, entry.data, entry.signature)) << entry.name;
    }
}

TEST(Minisign, RefusesMalformedKeys) {
    for (const char* text : {"", "bm90IGEga2V5", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldRPT0K"}) {
        EXPECT_FALSE(PublicKey::parse_base64(text)) << text;
    }
}

// The reference tool's signatures, of both kinds, verify here.
TEST(Minisign, VerifiesWhatTheMinisignToolSigned) {
    // The shell's exit status tells whether the tool is on the PATH; GTEST_SKIP then leaves the
    // test.
    if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    const test::TempDir dir;
    const auto at = [&](const char* name) { return (dir.path() / name).string(); };
    ASSERT_TRUE(write_file(dir.path() / "package", kData));
    // -W makes a key without a password, so the tool does not stop to ask for one.
    ASSERT_EQ(std::system(("minisign -G -W -p " + at("key.pub") + " -s " + at("key.sec") + " >/dev/null").c_str()), 0);
    // The space before -l is needed because the option is glued to the package path. Each round
    // signs the same package again, so package.minisig holds the current kind.
    for (const char* legacy : {"", " -l"}) {
        ASSERT_EQ(std::system(("minisign -S -s " + at("key.sec") + " -m " + at("package") + legacy +
                               " -t 'release' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        const auto key = PublicKey::parse(*read_file(dir.path() / "key.pub"));
        ASSERT_TRUE(key) << key.error();
        const auto verified = verify_signature(*key, kData, *read_file(dir.path() / "package.minisig"));
        EXPECT_TRUE(verified) << legacy << ": " << verified.error();
        // One added character must break the signature, which shows that the data is really
        // compared.
        EXPECT_FALSE(verify_signature(*key, kData + "!", *read_file(dir.path() / "package.minisig"))) << legacy;
    }
}

}  // namespace
}  // namespace orbiquill::updater

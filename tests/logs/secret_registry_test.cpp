/*
 * Registers a long and a short secret and checks that redaction replaces the long one wherever it
 * occurs, even twice in a row, while the short value stays readable.
 */
#include "logs/secret_registry.h"

#include <gtest/gtest.h>

#include "logs/redact.h"

namespace orbiquill::logs {
namespace {

TEST(SecretRegistry, MasksHeldSecretsWhereverTheyStand) {
    // The surrounding whitespace must not become part of the secret, since the text below holds
    // the value without it.
    register_secret("  opaque-value-without-any-known-shape \n");
    register_secret("short");
    register_secret("opaque-value-without-any-known-shape");  // once is enough
    EXPECT_EQ(redact_secrets("a=opaque-value-without-any-known-shapeopaque-value-without-any-known-shape; short"),
              "a=[REDACTED][REDACTED]; short");
    EXPECT_EQ(mask_registered_secrets("nothing held here"), "nothing held here");
}

}  // namespace
}  // namespace orbiquill::logs

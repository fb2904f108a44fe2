/*
 * Checks how an overrides::Address resolves under different values of its environment variable.
 * Unset or blank gives the fallback, https and loopback http URLs come back unchanged, and the
 * rest must fail with a Config error naming the variable.
 */
#include "overrides.h"

#include "support/printers.h"
#include "support/temp_home.h"

namespace orbiquill::test {
namespace {

constexpr overrides::Address kAddress{"ORBIQUILL_EXAMPLE_URL", "https://default.example/"};

Result<std::string> resolve_with(const std::optional<std::string>& value) {
    const ScopedEnv variable(kAddress.variable, value);
    return kAddress.resolve();
}

TEST(Overrides, AnAddressMustBeHttpsOrLoopback) {
    EXPECT_THAT(resolve_with(std::nullopt), SucceedsWith(kAddress.fallback));
    EXPECT_THAT(resolve_with(" "), SucceedsWith(kAddress.fallback));
    for (const char* url :
         {"https://mirror.example/a", "http://127.0.0.1:8/a", "http://localhost/", "http://[::1]:8"}) {
        EXPECT_THAT(resolve_with(url), SucceedsWith(url));
    }
    // Several of these only begin like a loopback address. Text before an @ is user info, so there
    // the host is mirror.example, and a prefix test would wrongly accept it.
    for (const char* url : {"http://mirror.example/", "http://127.0.0.1.example/", "http://127.0.0.1@mirror.example/",
                            "http://localhost.example/", "file://localhost/etc/passwd", "mirror.example"}) {
        EXPECT_THAT(resolve_with(url),
                    FailsWith(IsError(AppError::Kind::Config, testing::HasSubstr(kAddress.variable))))
            << url;
    }
}

}  // namespace
}  // namespace orbiquill::test

// orbiquill-test-page: the desktop application, showing the script in ORBIQUILL_TEST_SCRIPT instead of the interface.
#include <fmt/format.h>

#include "platform/system.h"
#include "shell/gtk/run.h"
#include "shell/packed_files.h"

namespace orbiquill::embedded {
std::string_view test_page_js();
}  // namespace orbiquill::embedded

int main(int argc, char** argv) {
    using namespace orbiquill;
    const auto script = platform::environment_variable("ORBIQUILL_TEST_SCRIPT").value();
    const test::PackedFiles files({
        {"/index.html", R"(<!doctype html><meta charset="UTF-8"><script type="module" src="/test.js"></script><body>)"},
        {"/test.js", fmt::format("{}\n(async () => {{\n{}\n}})();", embedded::test_page_js(), script)},
    });
    return shell::run({argv, argv + argc}, files.table());
}

// orbiquill-bindgen FILE: writes the interface's TypeScript bindings.
#include <fmt/format.h>

#include "command_table.h"
#include "commands/typescript.h"
#include "util/files.h"

int main(int argc, char** argv) {
    using namespace orbiquill;
    if (argc != 2) {
        fmt::print(stderr, "usage: orbiquill-bindgen FILE\n");
        return 2;
    }
    // A bare name such as bindings.ts has an empty parent path; in its absolute form the path has
    // a directory that can be created below.
    const fs::path file = fs::absolute(argv[1]);
    const auto bindings = render_typescript_bindings(command_table());
    // Bindings that are already up to date are not rewritten, so the file keeps its modification
    // time.
    if (read_file(file) == bindings) return 0;

    const auto written = ensure_directory(file.parent_path()).and_then([&] { return write_file(file, bindings); });
    if (!written) fmt::print(stderr, "cannot write {}: {}\n", display(file), written.error().message());
    return written ? 0 : 1;
}

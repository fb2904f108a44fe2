/*
 * Answers with a constant that native paths are case-exact, without asking the file system.
 */
#include "platform/path_case.h"

namespace orbiquill::platform {

PathCase native_path_case() {
    return PathCase::Exact;
}

}  // namespace orbiquill::platform

// The sections of the command table, in the order of the generated bindings. Each feature adds its rows to the
// sections that it serves; a section keeps its rows in the order in which they were added.
#pragma once

#include <cstdint>

namespace orbiquill {

enum class CommandSection : std::uint8_t {
    Application,           // logs, settings, start-up, notifications, the interface's errors
    Bundles,               // machine-change and lab packages
    Tools,                 // tasks of the tools, the private toolchain
    SignIn,                // the welcome flow's Google sign-in
    Discovery,             // volumes, GPUs, installations and environments, the active environment
    EnvironmentLifecycle,  // activate, create, edit, delete
    EnvironmentFiles,      // export and import of environment.yml
    Templates,             // research templates and .oqt files
    PackageSearch,         // the curated catalogue and conda-forge
    GoogleAccount,         // the account, its organisations, sign-out
    ProjectListing,        // the account's Cloud projects
    EarthEngineTasks,      // a project's Earth Engine tasks
    CloudProjects,         // billing, members, creation, registration, status, deletion
};

}  // namespace orbiquill

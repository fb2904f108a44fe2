// Every outside address and limit that an environment variable can replace; README.md lists them for users.
// Outside tools need no variable: they are found on the search path or below the data root, and tests put their
// stand-ins there.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "error/app_error.h"

namespace orbiquill::overrides {

struct Address {
    const char* variable;
    std::string_view fallback;

    // The variable's value when it is set and not blank. That must be https, or http to a loopback address.
    [[nodiscard]] Result<std::string> resolve() const;
};

// Replaced in test builds only, by a number of seconds.
struct Limit {
    const char* variable;
    std::chrono::seconds fallback;

    std::chrono::seconds resolve() const;
};

// A file or folder of the system that test builds replace, by a path.
struct SystemPath {
    const char* variable;
    std::string_view fallback;

    std::string resolve() const;
};

inline constexpr Address kMicromambaArchive{"ORBIQUILL_MICROMAMBA_URL",
                                            "https://micro.mamba.pm/api/micromamba/linux-64/latest"};
inline constexpr Address kCloudSdkArchive{
    "ORBIQUILL_CLOUD_SDK_URL",
    "https://dl.google.com/dl/cloudsdk/channels/rapid/downloads/google-cloud-cli-linux-x86_64.tar.gz"};
// The package index (its simple API lies at /simple) and the PyTorch wheel host (/whl/cpu, /whl/cu124).
inline constexpr Address kPypiIndex{"ORBIQUILL_PYPI_INDEX_URL", "https://pypi.org"};
inline constexpr Address kTorchIndexBase{"ORBIQUILL_TORCH_INDEX_BASE", "https://download.pytorch.org"};

// Google's APIs, each without a trailing slash; the requests append their paths.
inline constexpr Address kGoogleOAuth{"ORBIQUILL_GOOGLE_OAUTH_URL", "https://oauth2.googleapis.com"};
inline constexpr Address kGoogleUserInfo{"ORBIQUILL_GOOGLE_USERINFO_URL", "https://www.googleapis.com"};
inline constexpr Address kCloudResourceManager{"ORBIQUILL_RESOURCE_MANAGER_URL",
                                               "https://cloudresourcemanager.googleapis.com"};
inline constexpr Address kCloudBilling{"ORBIQUILL_CLOUD_BILLING_URL", "https://cloudbilling.googleapis.com"};
inline constexpr Address kServiceUsage{"ORBIQUILL_SERVICE_USAGE_URL", "https://serviceusage.googleapis.com"};
inline constexpr Address kEarthEngine{"ORBIQUILL_EARTH_ENGINE_URL", "https://earthengine.googleapis.com"};
// The Earth Engine Code Editor, whose "/register" page registers a project.
inline constexpr Address kCodeEditor{"ORBIQUILL_CODE_EDITOR_URL", "https://code.earthengine.google.com"};

// The update manifest; without the variable, the configuration's endpoint (app-config/application.json).
inline constexpr const char* kUpdateManifestVariable = "ORBIQUILL_UPDATE_URL";

// How long a task's step may run when its caller names no limit.
inline constexpr Limit kDefaultStepTimeout{"ORBIQUILL_STEP_TIMEOUT_SECS", std::chrono::seconds(3600)};
// How long micromamba may take to search conda-forge.
inline constexpr Limit kSearchTimeout{"ORBIQUILL_SEARCH_TIMEOUT_SECS", std::chrono::seconds(120)};

// The mount table, and the tree that stands for /sys.
inline constexpr SystemPath kMountTable{"ORBIQUILL_MOUNTINFO", "/proc/self/mountinfo"};
inline constexpr SystemPath kSysfsRoot{"ORBIQUILL_SYSFS_ROOT", "/sys"};
// The file that holds the system's machine id; empty means the system's own files.
inline constexpr SystemPath kMachineIdFile{"ORBIQUILL_MACHINE_ID_FILE", ""};
// The PCI ID database; empty means the system's own copies.
inline constexpr SystemPath kPciIdsFile{"ORBIQUILL_PCI_IDS_FILE", ""};

#ifdef ORBIQUILL_TEST_BUILD
// A switch that test builds alone have: on when its variable is "1".
struct Switch {
    const char* variable;

    bool resolve() const;
};

// Lets a WebDriver session drive the main window.
inline constexpr Switch kAutomation{"ORBIQUILL_AUTOMATION"};
#endif

}  // namespace orbiquill::overrides

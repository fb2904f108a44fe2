// Puts the stand-in tools (tests/standins) where the application looks for the real ones, and reads their calls.
#pragma once

#include <map>

#include "support/loopback_server.h"
#include "support/tar_builder.h"
#include "support/temp_home.h"

namespace orbiquill::test {

struct ToolCall {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // the variables that steer a tool
    std::string cwd;
    int pid = 0;
    std::string file;                      // the text of the file after -f, when the call names one
    std::vector<std::string> descriptors;  // the paths of what it had open beyond the standard streams
};

// While it lives, stand-ins log their calls and inherit no tool settings from the developer's own environment.
class StandIns {
public:
    StandIns();

    // The tool is chosen by the file name.
    void place(const fs::path& program) const;
    std::vector<ToolCall> calls(std::string_view tool) const;

private:
    TempDir directory_;
    std::list<ScopedEnv> variables_;
};

// Serves the toolchain's two downloads, laid out like the real ones, and points the application at them.
class ToolchainServer : public LoopbackServer {
public:
    static constexpr const char* kMicromambaPath = "/api/micromamba/linux-64/latest";
    static constexpr const char* kCloudSdkPath = "/dl/google-cloud-cli-linux-x86_64.tar.gz";

    ToolchainServer();

    static std::vector<TarEntry> cloud_sdk_entries();

private:
    ScopedEnv micromamba_url_;
    ScopedEnv cloud_sdk_url_;
};

// False for a process that has ended, reaped or not.
bool is_running(int pid);

}  // namespace orbiquill::test

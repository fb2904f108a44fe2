#include "support/standins.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "overrides.h"
#include "support/child.h"

namespace orbiquill::test {
namespace {

fs::path standin_program() {
    return built_program("orbiquill-standin");
}

}  // namespace

StandIns::StandIns() {
    variables_.emplace_back("ORBIQUILL_STANDIN_LOG", directory_.path() / "calls");
    for (const char* name : {"CONDA_DEFAULT_ENV", "MAMBA_ROOT_PREFIX", "CLOUDSDK_CONFIG", "CLOUDSDK_PYTHON",
                             "CLOUDSDK_CORE_PROJECT", "CLOUDSDK_CORE_ACCOUNT"}) {
        // An empty optional removes the variable for as long as this object lives.
        variables_.emplace_back(name, std::nullopt);
    }
}

void StandIns::place(const fs::path& program) const {
    fs::create_directories(program.parent_path());
    // copy_file throws when the destination exists, so a program can be placed only once at a
    // path.
    fs::copy_file(standin_program(), program);
}

std::vector<ToolCall> StandIns::calls(std::string_view tool) const {
    std::vector<ToolCall> calls;
    // A log that cannot be read, as before the first call, counts as no calls.
    std::istringstream lines(read_file(directory_.path() / "calls").value_or(""));
    // getline reaches the end of the file only on a line without a newline. Such a line may still
    // be in the middle of being written, so it is left out instead of failing to parse.
    for (std::string line; std::getline(lines, line) && !lines.eof();) {
        const auto call = nlohmann::json::parse(line);
        if (call.at("tool") != tool) continue;
        calls.push_back({call.at("args"), call.at("env"), call.at("cwd"), call.at("pid"), call.value("file", ""),
                         call.at("descriptors")});
    }
    return calls;
}

ToolchainServer::ToolchainServer()
    : micromamba_url_(overrides::kMicromambaArchive.variable, url(kMicromambaPath)),
      cloud_sdk_url_(overrides::kCloudSdkArchive.variable, url(kCloudSdkPath)) {
    const std::vector micromamba{TarEntry::file("info/index.json", "{}"),
                                 TarEntry::program("bin/micromamba", file_content(standin_program()))};
    // The first address only redirects, so a client has to follow the 307 to get the archive.
    serve(kMicromambaPath, {{.status = 307, .location = "/files/micromamba.tar.bz2"}});
    serve("/files/micromamba.tar.bz2", {{.body = make_tar(micromamba, Compression::Bzip2)}});
    serve(kCloudSdkPath, {{.body = make_tar(cloud_sdk_entries())}});
}

std::vector<TarEntry> ToolchainServer::cloud_sdk_entries() {
    return {TarEntry::directory("google-cloud-sdk/"),
            TarEntry::program("google-cloud-sdk/bin/gcloud", file_content(standin_program())),
            TarEntry::file("google-cloud-sdk/lib/gcloud.py", ""),
            TarEntry::symlink("google-cloud-sdk/platform/bundledpythonunix/bin/python", "python3"),
            TarEntry::program("google-cloud-sdk/platform/bundledpythonunix/bin/python3", "")};
}

bool is_running(int pid) {
    // No text means that the process is gone, and the state Z that it has ended but was not
    // reaped. The search is for the last parenthesis because a name may contain one: in "42 (a)b)
    // S" the state is two characters after the second.
    const auto status = read_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
    // The state follows the program's name, which stands in parentheses.
    return !status.empty() && status.at(status.rfind(')') + 2) != 'Z';
}

}  // namespace orbiquill::test

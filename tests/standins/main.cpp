/*
 * One program plays several command-line tools and picks its role from the file name it was
 * started under. It reads the mode for that tool from the environment, logs the call as one JSON
 * line, and then hands over to the tool's function; terminals and browsers are done once they are
 * logged. The helpers shared by the tools are here as well. Failures travel as a thrown Exit that
 * main turns into the process status, so destructors run on the way out.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "standin.h"

namespace standin {
namespace {

bool is_terminal(const std::string& tool) {
    return tool == "x-terminal-emulator" || tool == "gnome-terminal" || tool == "konsole" || tool == "xfce4-terminal" ||
           tool == "xterm";
}

// Stands in for the user's browser, which the desktop's handler for web links starts.
bool is_browser(const std::string& tool) {
    return tool == "x-www-browser";
}

// Only the variables that steer a tool are logged; a terminal logs them all.
nlohmann::json tool_variables(const std::string& tool) {
    auto variables = nlohmann::json::object();
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // Splits at the first equals sign, so "PIP_X=a=b" keeps the value "a=b".
        if (is_terminal(tool)) variables[text.substr(0, text.find('='))] = text.substr(text.find('=') + 1);
        for (const char* prefix : {"MAMBA_", "CONDA_", "CLOUDSDK_", "PYTHON", "PIP_"}) {
            if (text.starts_with(prefix)) variables[text.substr(0, text.find('='))] = text.substr(text.find('=') + 1);
        }
    }
    return variables;
}

// What the call was handed beyond the standard streams: the paths of its other descriptors, in their order.
nlohmann::json open_descriptors() {
    auto paths = nlohmann::json::array();
    for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) {
        // This query fails for a number that is not open, which is how gaps are skipped.
        if (fcntl(fd, F_GETFD) < 0) continue;
        std::error_code unreadable;
        const auto path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), unreadable);
        paths.push_back(unreadable ? "?" : path.string());
    }
    return paths;
}

void log_call(const Call& call) {
    const auto log = variable("ORBIQUILL_STANDIN_LOG");
    if (log.empty()) return;
    nlohmann::json record{{"tool", call.tool},
                          {"args", call.args},
                          {"env", tool_variables(call.tool)},
                          {"cwd", fs::current_path()},
                          {"pid", getpid()}};
    // Gathered before the log is opened below, or the log's own descriptor would be listed as
    // inherited.
    record["descriptors"] = open_descriptors();
    // The file may be gone by the time a test reads the log.
    if (const auto file = std::ranges::find(call.args, "-f"); file != call.args.end() && file + 1 != call.args.end()) {
        // A file that cannot be read is recorded as empty text.
        std::ifstream in(file[1]);
        record["file"] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A single appending write, so that the lines of concurrent calls never mix.
    const auto line = record.dump() + '\n';
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0 || write(fd, line.data(), line.size()) < 0) die(call, "cannot write " + log);
    close(fd);
}

void run(const fs::path& program, std::vector<std::string> args) {
    const std::map<std::string, void (*)(Call)> tools{
        {"gcloud", run_gcloud}, {"micromamba", run_micromamba}, {"nvidia-smi", run_nvidia_smi}, {"python", run_python}};

    // Uses the name in argv[0], so a symbolic link to this program decides the role by the link's
    // name.
    Call call{program.filename(), std::move(args)};
    const auto tool = tools.find(call.tool);
    if (tool == tools.end() && !is_terminal(call.tool) && !is_browser(call.tool))
        die(call, "no stand-in has this name");

    std::string name = call.tool;
    // "nvidia-smi" becomes "NVIDIA_SMI", so its mode is read from ORBIQUILL_STANDIN_NVIDIA_SMI.
    std::ranges::transform(name, name.begin(), [](char c) { return c == '-' ? '_' : static_cast<char>(toupper(c)); });
    call.mode = variable("ORBIQUILL_STANDIN_" + name);
    // Logged before the tool runs, because a tool may hang, fail or be killed.
    log_call(call);
    if (is_terminal(call.tool) || is_browser(call.tool)) return;
    tool->second(std::move(call));
}

}  // namespace

// Handles the modes common to the tools. It returns for a mode it does not know, and for "slow"
// once the wait is over, so the caller carries on and can test for modes of its own.
void Call::misbehave() const {
    if (mode == "fail") die(*this, "failing as requested");
    if (mode == "print") {
        std::cout << variable("ORBIQUILL_STANDIN_OUTPUT") << std::flush;
        std::cerr << variable("ORBIQUILL_STANDIN_OUTPUT") << std::flush;
        throw Exit{0};
    }
    if (mode == "fail-stdout") say(tool + ": failing as requested");
    if (mode == "fail-stdout" || mode == "fail-silently") throw Exit{1};
    if (mode == "hang") {
        // Tells the reader that the hanging has begun. The loop around pause matters, since pause
        // returns after a handled signal.
        say("hanging");
        while (true) pause();
    }
    if (mode == "slow") {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // After the fixed delay, the call also waits for as long as this file exists; without the
        // variable there is no further wait.
        const std::string hold = variable("ORBIQUILL_STANDIN_HOLD");
        while (!hold.empty() && fs::exists(hold)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Never returns, so callers may rely on their condition afterwards.
void die(const Call& call, const std::string& message) {
    std::cerr << call.tool + ": " + message + '\n';
    throw Exit{1};
}

// Unset and empty look the same to callers.
std::string variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

void say(const std::string& line) {
    // The flush lets a reader at the other end of a pipe see the line at once, even if the tool
    // then hangs.
    std::cout << line << std::endl;
}

void put_file(const fs::path& path, const std::string& content) {
    // Missing parent folders are created; an existing file is overwritten.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

}  // namespace standin

// Only Exit becomes a status here; another exception terminates the program.
int main(int argc, char** argv) try {
    standin::run(argv[0], {argv + 1, argv + argc});
} catch (const standin::Exit& exit) {
    return exit.status;
}

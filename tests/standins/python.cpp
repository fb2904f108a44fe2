// The interpreter of an environment that the micromamba stand-in made: "--version", "-m pip install|uninstall"
// against a simple package index, and the two torch probes.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "features/environments/torch_probe.h"
#include "standin.h"

namespace standin {
namespace {

using orbiquill::cuda::kCpuTorchProbe;
using orbiquill::cuda::kCudaTorchProbe;

// bin/python is a link to bin/python<major.minor>, a copy of this program.
fs::path own_program() {
    // The kernel resolves this link to the file that is running, so the result names the versioned
    // copy even when the call came through bin/python.
    return fs::read_symlink("/proc/self/exe");
}

// The program's own path gives both the prefix and the version: /env/bin/python3.11 leads to
// /env/lib/python3.11/site-packages.
fs::path site_packages() {
    const std::string program = own_program().filename();
    return own_program().parent_path().parent_path() / "lib" / program / "site-packages";
}

// pip's comparison form of a name: lower case, each run of "-", "_" and "." one "-".
std::string canonical_name(const std::string& name) {
    std::string result;
    for (const char c : name) {
        if (c == '-' || c == '_' || c == '.') {
            // A separator at the start is dropped and a run adds one dash, so "Foo_.Bar" becomes
            // "foo-bar".
            if (!result.empty() && result.back() != '-') result += '-';
        } else {
            result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return result;
}

struct Distribution {
    std::string name;
    std::string version;
    // Set by installed() and left empty for a wheel from the index, so remove_distribution needs a
    // value that came from find_installed.
    fs::path metadata_dir;
};

std::vector<Distribution> installed() {
    std::vector<Distribution> found;
    std::error_code error;
    // With the error code, a site-packages folder that does not exist yet gives an empty list
    // instead of an exception.
    for (const auto& entry : fs::directory_iterator(site_packages(), error)) {
        if (entry.path().extension() != ".dist-info") continue;
        std::ifstream metadata(entry.path() / "METADATA");
        Distribution distribution{.metadata_dir = entry.path()};
        for (std::string line; std::getline(metadata, line);) {
            if (line.starts_with("Name: ")) distribution.name = line.substr(6);
            if (line.starts_with("Version: ")) distribution.version = line.substr(9);
        }
        found.push_back(distribution);
    }
    return found;
}

std::optional<Distribution> find_installed(const std::string& name) {
    for (auto& distribution : installed()) {
        // Both sides are normalised, so "Typing.Extensions" finds a distribution recorded as
        // "typing_extensions".
        if (canonical_name(distribution.name) == canonical_name(name)) return distribution;
    }
    return std::nullopt;
}

// The newest wheel that the index's page for the name lists, as its name and version; for "name==version", that
// version's wheel.
std::optional<Distribution> find_on_index(const Call& call, const std::string& index_url, const std::string& spec) {
    // Without "==" the position is npos and substr takes the whole spec as the name.
    // "torch==2.5.1" splits at 5 into "torch" and "2.5.1".
    const auto pin = spec.find("==");
    const auto name = spec.substr(0, pin);
    const auto version = pin == std::string::npos ? std::string() : spec.substr(pin + 2);
    const auto page = http_get(call, index_url + "/" + canonical_name(name) + "/");
    if (!page) return std::nullopt;
    std::optional<Distribution> newest;
    // Versions are not compared: each match replaces the one before, so the page's order decides
    // which wheel counts as newest.
    for (auto at = page->find(".whl"); at != std::string::npos; at = page->find(".whl", at + 1)) {
        // Searches backwards from ".whl" to the nearest ">" or "/", which finds the start of the
        // file name both in a link's target and in its text. When neither occurs, npos + 1 wraps
        // to 0, the start of the page.
        const auto start = page->find_last_of(">/", at) + 1;
        std::istringstream parts(page->substr(start, at - start));
        Distribution wheel;
        // The first two fields between dashes are name and version: "torch-2.5.1+cu124-cp311"
        // gives "torch" and "2.5.1+cu124".
        std::getline(parts, wheel.name, '-');
        std::getline(parts, wheel.version, '-');
        if (version.empty() || wheel.version == version) newest = wheel;
    }
    return newest;
}

void write_distribution(const Distribution& wheel) {
    const auto root = site_packages();
    put_file(root / (wheel.name + '-' + wheel.version + ".dist-info/METADATA"),
             "Metadata-Version: 2.1\nName: " + wheel.name + "\nVersion: " + wheel.version + "\n");
    // The folder takes the canonical name because remove_distribution derives it the same way.
    const auto module = canonical_name(wheel.name);
    put_file(root / module / "__init__.py", "__version__ = \"" + wheel.version + "\"\n");
}

void remove_distribution(const Distribution& distribution) {
    fs::remove_all(distribution.metadata_dir);
    fs::remove_all(site_packages() / canonical_name(distribution.name));
}

// Works in two passes: every spec is looked up before the first one is written, so a missing wheel
// ends the call with the environment unchanged.
void pip_install(const Call& call, const std::vector<std::string>& args) {
    std::string index_url;
    std::vector<std::string> specs;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--index-url") {
            // The value is the next argument, which the increment also keeps from being taken for
            // a spec; at() throws when nothing follows.
            index_url = args.at(++i);
        } else if (!args[i].starts_with('-')) {
            specs.push_back(args[i]);
        }
    }
    if (index_url.empty()) die(call, "no --index-url");
    std::vector<Distribution> wheels;
    for (const auto& spec : specs) {
        say("Looking in indexes: " + index_url);
        say("Collecting " + spec);
        auto wheel = find_on_index(call, index_url, spec);
        if (!wheel) {
            die(call, "ERROR: Could not find a version that satisfies the requirement " + spec +
                          " (from versions: none)\nERROR: No matching distribution found for " + spec);
        }
        say("  Downloading " + wheel->name + '-' + wheel->version + "-py3-none-any.whl");
        wheels.push_back(*wheel);
    }
    // Placed after the lookups and before the first change, so a failing mode has already printed
    // its "Collecting" lines but leaves site-packages as it was.
    call.misbehave();
    for (const auto& wheel : wheels) {
        // The metadata folder's name holds the version, so writing 2.6.0 over 2.5.1 would leave
        // both folders, and find_installed could still return the old one.
        if (auto old = find_installed(wheel.name)) remove_distribution(*old);
        write_distribution(wheel);
    }
    std::string names;
    for (const auto& wheel : wheels) names += ' ' + wheel.name + '-' + wheel.version;
    say("Successfully installed" + names);
}

void pip_uninstall(const Call& call, const std::vector<std::string>& args) {
    if (std::ranges::find(args, "-y") == args.end()) die(call, "uninstall without -y would ask");
    call.misbehave();
    for (const auto& name : args) {
        if (name.starts_with('-')) continue;
        const auto distribution = find_installed(name);
        // An absent package is only a warning, and the remaining names are still handled. A name
        // given twice is removed the first time and skipped the second.
        if (!distribution) {
            say("WARNING: Skipping " + name + " as it is not installed.");
            continue;
        }
        remove_distribution(*distribution);
        say("  Successfully uninstalled " + distribution->name + '-' + distribution->version);
    }
}

// Being noreturn, it ends probe_torch at each call, which is why the code after a check can rely
// on it, such as reading torch once its absence is ruled out.
[[noreturn]] void end_probe(int status, const std::string& error = "") {
    if (!error.empty()) std::cerr << error << std::flush;
    throw Exit{status};
}

// Answers as Python would for the installed torch: a "+cu" version is a CUDA build, whose runtime works only when
// ORBIQUILL_STANDIN_CUDA is "available".
void probe_torch(const std::string& script) {
    const auto torch = find_installed("torch");
    if (!torch) end_probe(1, "ModuleNotFoundError: No module named 'torch'\n");
    // "2.5.1+cu124" counts as a CUDA build; "2.5.1+cpu" and a plain "2.5.1" do not.
    const bool cuda_build = torch->version.find("+cu") != std::string::npos;
    say("torch " + torch->version + " cuda " + (cuda_build ? "12.4" : "None"));
    if (script == kCpuTorchProbe) {
        if (cuda_build) end_probe(2, "期望 CPU 构建，但 torch.version.cuda 不为 None\n");
        say("cpu_ok (64, 64)");
        end_probe(0);
    }
    // From here the script is the CUDA probe, since run_python lets no third one through.
    if (!cuda_build) end_probe(2, "PyTorch 仍是 CPU 构建（torch.version.cuda is None）\n");
    if (variable("ORBIQUILL_STANDIN_CUDA") != "available")
        end_probe(3, "已安装 CUDA 构建，但运行时不可用。请检查 NVIDIA 驱动。\n");
    say("cuda_ok Stand-in GPU");
    end_probe(0);
}

}  // namespace

void run_python(Call call) {
    if (call.mode == "ignore-sigterm") {
        // Set before the line is printed, so whoever reads that line can send SIGTERM knowing it
        // will be ignored.
        signal(SIGTERM, SIG_IGN);
        say("ignoring SIGTERM");
        while (true) pause();
    }
    const auto& args = call.args;
    if (args == std::vector<std::string>{"--version"}) {
        call.misbehave();
        // The version is what follows the tool's name: for tool "python" and program "python3.11"
        // the answer is "Python 3.11.0".
        const std::string program = own_program().filename();
        return say("Python " + program.substr(call.tool.size()) + ".0");
    }
    if (args.size() == 2 && args[0] == "-c") {
        if (args[1] != kCpuTorchProbe && args[1] != kCudaTorchProbe) die(call, "unknown script");
        call.misbehave();
        // Ends by throwing Exit, so control does not fall through to the pip branch.
        probe_torch(args[1]);
    }
    if (args.size() >= 3 && args[0] == "-m" && args[1] == "pip") {
        // The size check above keeps begin() + 3 within range; with exactly three arguments the
        // rest is empty.
        const std::vector<std::string> rest(args.begin() + 3, args.end());
        if (args[2] == "install") return pip_install(call, rest);
        if (args[2] == "uninstall") return pip_uninstall(call, rest);
    }
    die(call, "unsupported arguments");
}

}  // namespace standin

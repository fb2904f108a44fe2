// create, install and remove, on a prefix with the real layout.
#include <algorithm>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "standin.h"

namespace standin {
namespace {

// A word with this prefix, given as an argument or as a dependency in a file, is not a package but
// sets the mode: "standin-no-python" selects "no-python".
constexpr std::string_view kMagicPrefix = "standin-";
constexpr const char* kChannel = "https://conda.invalid/conda-forge/linux-64";

struct Package {
    std::string name;
    std::string version;
    std::string requested;  // as asked for

    // "numpy", "python=3.11" or "gdal>=3.8"; the version is filled up to three numbers.
    static Package requested_as(const std::string& request) {
        // The name ends at the first comparison sign or space, so "gdal>=3.8" gives "gdal". The
        // version "1" stands unless the request holds a number.
        Package package{request.substr(0, request.find_first_of("=<>! ")), "1", request};
        // The search starts behind the name, so digits within a name are not taken for a version.
        // "gdal>=3.8" becomes 3.8.0, "python=3.*" becomes 3.0.0 after its trailing dot is dropped,
        // plain "python" becomes 3.11.0 and "numpy" 1.0.0.
        if (const auto start = request.find_first_of("0123456789", package.name.size()); start != std::string::npos) {
            package.version = request.substr(start, request.find_first_not_of("0123456789.", start) - start);
            if (package.version.ends_with('.')) package.version.pop_back();
        } else if (package.name == "python") {
            package.version = "3.11";
        }
        while (std::ranges::count(package.version, '.') < 2) package.version += ".0";
        return package;
    }

    // Also the name of the record file in conda-meta, so linking and unlinking have to build it
    // from the same name and version.
    std::string id() const { return name + '-' + version + "-standin_0"; }
    // Cuts at the second dot: "3.11.0" gives "3.11".
    std::string major_minor() const { return version.substr(0, version.find('.', version.find('.') + 1)); }
};

struct Request {
    std::string verb;
    fs::path prefix;
    fs::path file;  // an environment file to create from
    std::vector<std::string> packages;
};

// The first bare word is the verb and later ones are packages. The call is changed too: a magic
// word replaces the mode that came from the environment. Options not named here are skipped
// without a value, so a word following one counts as a verb or package.
Request parse(Call& call) {
    Request request;
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        const auto& arg = call.args[i];
        if (arg == "-p" || arg == "--prefix") {
            request.prefix = call.args.at(++i);
        } else if (arg == "-c" || arg == "--channel") {
            // Steps over the channel's name, which would otherwise be read as the verb or a
            // package.
            ++i;
        } else if (arg == "-f" || arg == "--file") {
            request.file = call.args.at(++i);
        } else if (arg.starts_with(kMagicPrefix)) {
            call.mode = arg.substr(kMagicPrefix.size());
        } else if (!arg.starts_with('-')) {
            (request.verb.empty() ? request.verb : request.packages.emplace_back()) = arg;
        }
    }
    return request;
}

// Left behind when the program is killed.
class PackageCacheLock {
public:
    // The destructor also runs when a failure is thrown as Exit, so the file stays only if the
    // process is killed or terminated. An existing lock file is not checked for and is simply
    // overwritten.
    explicit PackageCacheLock(const fs::path& root) : path_(root / "pkgs/pkgs.lock") { put_file(path_, ""); }
    ~PackageCacheLock() { fs::remove(path_); }

private:
    fs::path path_;
};

// One transaction on a prefix.
class Transaction {
public:
    // Makes the prefix an environment if it is not one yet. The folder has to exist before the
    // history is opened, since opening a stream does not create folders. Each transaction appends
    // its own header, so earlier entries stay.
    Transaction(const Call& call, const Request& request) : prefix_(request.prefix) {
        fs::create_directories(meta_dir());
        history_.open(meta_dir() / "history", std::ios::app);
        const auto now = std::time(nullptr);
        history_ << std::put_time(std::localtime(&now), "==> %F %T <==\n") << "# cmd: " << call.tool;
        for (const auto& arg : call.args) history_ << ' ' << arg;
        history_ << '\n';
    }

    // `requested` goes into the record as the spec that the user asked for.
    void link(const Package& package, const std::vector<std::string>& depends, bool requested = false) {
        // Removes an installed version first, which leaves one record per name. For python it also
        // clears the way for the file copy, which fails if the target exists.
        unlink(package.name);
        say("Linking " + package.id());
        // Written before the record, because the record lists these files and unlink later deletes
        // exactly what is listed.
        const auto files = package.name == "python" ? write_python(package) : write_module(package);
        nlohmann::json record{{"name", package.name}, {"version", package.version}, {"build", "standin_0"},
                              {"build_number", 0},    {"channel", kChannel},        {"subdir", "linux-64"},
                              {"files", files},       {"depends", depends}};
        if (requested) record["requested_spec"] = package.requested;
        put_file(meta_dir() / (package.id() + ".json"), record.dump(2));
        history_ << '+' << kChannel << "::" << package.id() << '\n';
    }

    // False when the package is not installed.
    bool unlink(const std::string& name) {
        const auto record = find_record(name);
        if (!record) return false;
        // The version comes from the record and not from a request, so the id matches the file
        // that was written when the package was linked.
        const Package package{name, record->at("version")};
        say("Unlinking " + package.id());
        for (const std::string file : record->at("files")) {
            fs::remove(prefix_ / file);
            std::error_code not_empty;
            // Removing a folder fails while it still holds something, and that error is ignored on
            // purpose: a module's own folder goes with its last file, while a shared one such as
            // bin stays as long as it is in use.
            fs::remove((prefix_ / file).parent_path(), not_empty);
        }
        fs::remove(meta_dir() / (package.id() + ".json"));
        history_ << '-' << kChannel << "::" << package.id() << '\n';
        return true;
    }

    // The installed packages whose records depend on one of the names.
    std::vector<std::string> dependents_of(const std::vector<std::string>& names) const {
        std::vector<std::string> dependents;
        for (const auto& record : records()) {
            for (const std::string depend : record.at("depends")) {
                // A dependency may carry a constraint, as in "python >=3.11"; only the part before
                // the space is compared. The break keeps a package with several matches from being
                // listed twice.
                if (std::ranges::count(names, depend.substr(0, depend.find(' '))) > 0) {
                    dependents.push_back(record.at("name"));
                    break;
                }
            }
        }
        return dependents;
    }

    // Reads the folder afresh on each call, so it reflects what was linked or unlinked just
    // before. The extension check passes over the history file, and the order is whatever the
    // folder yields.
    std::vector<nlohmann::json> records() const {
        std::vector<nlohmann::json> found;
        for (const auto& entry : fs::directory_iterator(meta_dir())) {
            if (entry.path().extension() == ".json")
                found.push_back(nlohmann::json::parse(std::ifstream(entry.path())));
        }
        return found;
    }

    // Writes a line such as # update specs: ["numpy"], with the requests as they were given.
    void note_requests(const std::string& action, const std::vector<std::string>& packages) {
        history_ << "# " << action << " specs: " << nlohmann::json(packages).dump() << '\n';
    }

private:
    fs::path meta_dir() const { return prefix_ / "conda-meta"; }

    static std::string site_packages(const Package& python) {
        return "lib/python" + python.major_minor() + "/site-packages/";
    }

    // Empty when no record has this name, which callers treat as not installed.
    std::optional<nlohmann::json> find_record(const std::string& name) const {
        for (auto& record : records()) {
            if (record.at("name") == name) return record;
        }
        return std::nullopt;
    }

    std::vector<std::string> write_python(const Package& python) const {
        const auto program = "python" + python.major_minor();
        fs::create_directories(prefix_ / site_packages(python));
        fs::create_directories(prefix_ / "bin");
        // Copies the running program itself, so the interpreter of the new environment is this
        // program again. The link named "python" is what selects the python role when it is
        // started.
        fs::copy_file("/proc/self/exe", prefix_ / "bin" / program);
        fs::create_symlink(program, prefix_ / "bin/python");
        return {"bin/python", "bin/" + program};
    }

    std::vector<std::string> write_module(const Package& package) const {
        const auto python = find_record("python");
        // Without an interpreter there is no site-packages folder to write to, so the package gets
        // a record with an empty file list.
        if (!python) return {};
        // For python 3.11.0 and numpy this is lib/python3.11/site-packages/numpy/__init__.py.
        const auto file = site_packages({"python", python->at("version")}) + package.name + "/__init__.py";
        put_file(prefix_ / file, "__version__ = \"" + package.version + "\"\n");
        return {file};
    }

    fs::path prefix_;
    std::ofstream history_;
};

// Has to run before a Transaction is made, because that creates conda-meta and would make any
// folder look like an environment. Creating replaces an existing environment but refuses another
// existing path; the other verbs need an environment to be there.
void check_prefix(const Call& call, const Request& request) {
    if (request.prefix.empty()) die(call, "no target prefix");
    const bool is_environment = fs::exists(request.prefix / "conda-meta");
    if (request.verb != "create") {
        if (!is_environment) die(call, "no environment at the prefix");
    } else if (is_environment) {
        fs::remove_all(request.prefix);
    } else if (fs::exists(request.prefix)) {
        // Some releases refuse even an empty folder.
        die(call, "non-conda folder exists at prefix");
    }
}

// A scalar as YAML reads it: a pair of single quotes comes off, with '' inside for one; double quotes come off
// (the files hold no escapes).
std::string unquoted(const std::string& scalar) {
    // Text without a matching pair of quotes around it, including a single character, is returned
    // as it is.
    if (scalar.size() < 2 || scalar.front() != scalar.back() || (scalar.front() != '\'' && scalar.front() != '"')) {
        return scalar;
    }
    std::string text;
    for (std::size_t i = 1; i + 1 < scalar.size(); ++i) {
        // Skips the first of two single quotes, so 'it''s' is read as it's.
        if (scalar[i] == '\'' && scalar.front() == '\'' && scalar[i + 1] == '\'') ++i;
        text += scalar[i];
    }
    return text;
}

// The lines that our environment files hold: name, channels and dependencies, without a pip block.
void read_env_file(Call& call, Request& request) {
    std::ifstream file(request.file);
    if (!file) die(call, "cannot read " + request.file.string());
    std::string section;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line.starts_with('#')) continue;
        // A line without indentation opens a section named by the text before its colon; a value
        // on that line, such as the environment's name, is not used.
        if (!line.starts_with(' ')) {
            section = line.substr(0, line.find(':'));
            continue;
        }
        if (!line.starts_with("  - ")) die(call, "unexpected line in the file: " + line);
        const auto entry = unquoted(line.substr(4));
        if (section == "channels" && entry != "conda-forge" && entry != "defaults") {
            die(call, "channel not allowed: " + entry);
        }
        // Entries of other sections are checked for their form, and channels for their name, but
        // they add no package.
        if (section != "dependencies") continue;
        if (entry.starts_with("pip:")) die(call, "a pip block is not installed from a file");
        if (entry.starts_with(kMagicPrefix)) {
            call.mode = entry.substr(kMagicPrefix.size());
        } else {
            request.packages.push_back(entry);
        }
    }
}

void install_packages(const Call& call, const Request& request) {
    std::vector<Package> packages;
    std::ranges::transform(request.packages, std::back_inserter(packages), Package::requested_as);
    // Python must be linked first, because the modules find their folder through its record. The
    // partition is stable, so the other packages keep the order in which they were requested.
    std::ranges::stable_partition(packages, [](const Package& package) { return package.name == "python"; });
    if (call.mode == "no-python") std::erase_if(packages, [](const Package& each) { return each.name == "python"; });

    say("Loading the index of conda-forge");
    say("Solving the environment");
    for (std::size_t i = 0; i < packages.size(); ++i) {
        say("Downloading " + std::to_string(i + 1) + " of " + std::to_string(packages.size()));
    }
    say("Extracting 100%");
    say("Transaction starting");
    Transaction transaction(call, request);
    std::vector<std::string> depends;
    for (const auto& package : packages) {
        // Each package is recorded as depending on those linked before it: after python and numpy,
        // a third one lists "python >=3.11" and "numpy". The removal of dependents builds on this.
        // The requested spec is recorded only when the environment comes from a file.
        transaction.link(package, package.name == "python" ? std::vector<std::string>{} : depends,
                         !request.file.empty());
        depends.push_back(package.name == "python" ? "python >=" + package.major_minor() : package.name);
    }
    // Placed after the linking, so a failing, hanging or killed install leaves packages in the
    // prefix but no line with its specs in the history.
    call.misbehave();
    transaction.note_requests("update", request.packages);
    // The call still ends in success, but the prefix no longer counts as an environment for the
    // next one.
    if (call.mode == "no-meta") fs::remove_all(request.prefix / "conda-meta");
}

void remove_packages(const Call& call, const Request& request) {
    say("Transaction starting");
    // Unlike in an install, this comes before anything has changed, so a failure here leaves the
    // environment as it was.
    call.misbehave();
    // Reports success although the packages are still installed.
    if (call.mode == "remove-nothing") return;
    Transaction transaction(call, request);
    std::vector<std::string> removed;
    for (const auto& name : request.packages) {
        // Packages named earlier in the same call stay removed when a later one turns out to be
        // missing.
        if (!transaction.unlink(name)) die(call, name + " is not installed");
        removed.push_back(name);
    }
    // Repeats until nothing depends on a removed package, so indirect dependents go as well. Each
    // round unlinks what it found, which shrinks the records and lets the loop end.
    while (call.mode == "remove-cascade") {
        const auto dependents = transaction.dependents_of(removed);
        if (dependents.empty()) break;
        for (const auto& name : dependents) transaction.unlink(name);
        removed.insert(removed.end(), dependents.begin(), dependents.end());
    }
    transaction.note_requests("remove", request.packages);
}

// Never reads standard input, which a search may leave as it found it.
void search(const Call& call) {
    if (call.args.size() < 2) die(call, "search needs a term");
    // Sends 1 MiB to standard error and 20 MiB to standard output. The latter is an empty JSON
    // array padded with spaces, so it still parses once it is read in full.
    if (call.mode == "big-output") {
        // Both pipes at once: a reader that drains only one of them in turn blocks us for good.
        std::string err(1 << 20, 'e');
        std::thread errors([&err] { std::cerr << err << std::flush; });
        std::cout << '[' << std::string(20 << 20, ' ') << "]\n" << std::flush;
        // The thread reads a local string, so it has to finish before this block is left.
        errors.join();
        return;
    }
    call.misbehave();
    // A test can supply the whole answer in a file; otherwise one made-up package is reported
    // under the search term in lower case.
    if (const auto answer = variable("ORBIQUILL_STANDIN_SEARCH_ANSWER"); !answer.empty()) {
        std::cout << std::ifstream(answer).rdbuf() << std::flush;
        return;
    }
    auto name = call.args[1];
    std::ranges::transform(name, name.begin(), tolower);
    say(nlohmann::json::array({{{"name", name}, {"version", "1.0"}, {"size", 1048576}, {"license", "MIT"}}}).dump());
}

// Needs an environment at the prefix, which the caller checks first. The build is listed as
// "build_string", and the channel by its short name instead of the address kept in the record.
void list_packages(const Request& request) {
    auto listed = nlohmann::json::array();
    for (const auto& entry : fs::directory_iterator(request.prefix / "conda-meta")) {
        if (entry.path().extension() != ".json") continue;
        const auto record = nlohmann::json::parse(std::ifstream(entry.path()));
        listed.push_back({{"name", record.at("name")},
                          {"version", record.at("version")},
                          {"build_string", record.at("build")},
                          {"channel", "conda-forge"},
                          {"base_url", "https://conda.invalid/conda-forge"},
                          {"platform", "linux-64"}});
    }
    say(listed.dump());
}

}  // namespace

void run_micromamba(Call call) {
    if (call.args == std::vector<std::string>{"--version"}) {
        call.misbehave();
        return say("2.3.0");
    }
    // Must come before the verbs are handled, as a magic word among the arguments can still change
    // the mode.
    auto request = parse(call);
    // Searching and listing change nothing, so they are answered before the root folder is
    // required and the lock is taken.
    if (request.verb == "search") return search(call);
    if (!request.file.empty()) {
        if (request.verb != "create") die(call, "a file only with create");
        read_env_file(call, request);
    }
    if (request.verb == "list") {
        if (std::ranges::count(call.args, "--json") == 0) die(call, "list only with --json");
        check_prefix(call, request);
        return list_packages(request);
    }
    if (request.verb != "create" && request.verb != "install" && request.verb != "remove") {
        die(call, "unsupported arguments");
    }
    const auto root = variable("MAMBA_ROOT_PREFIX");
    if (root.empty()) die(call, "MAMBA_ROOT_PREFIX is not set");
    // Waits before the prefix is checked and the lock taken, so a test can act while this call has
    // not touched anything yet.
    if (call.mode == "hold-first") {
        say("holding");
        const std::string hold = variable("ORBIQUILL_STANDIN_HOLD");
        while (!hold.empty() && fs::exists(hold)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    check_prefix(call, request);

    // Held until this function is left, and so around the whole transaction. A refused prefix has
    // already ended the call by then without creating the lock file.
    const PackageCacheLock lock(root);
    (request.verb == "remove" ? remove_packages : install_packages)(call, request);
    say("Transaction finished");
}

}  // namespace standin

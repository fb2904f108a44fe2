// One program that stands in for the outside tools, chosen by the name under which it is run.
//
// Each call is appended, as one line of JSON, to the file that ORBIQUILL_STANDIN_LOG names, with the paths of the
// descriptors it was handed beyond the standard streams. The variable
// ORBIQUILL_STANDIN_<TOOL> (NVIDIA_SMI for nvidia-smi) makes a tool misbehave; micromamba also takes a package named
// "standin-<mode>":
//
//     fail           an error on standard error, status 1
//     fail-stdout    the same on standard output
//     fail-silently  status 1 only
//     hang           prints "hanging" and never ends
//     slow           waits 1.5 s, and on while the file that ORBIQUILL_STANDIN_HOLD names exists, then behaves well
//     print          prints ORBIQUILL_STANDIN_OUTPUT on both streams, status 0
//     no-python      micromamba only: succeeds without installing the interpreter
//     big-output     micromamba search only: 20 MB on standard output and 1 MB on standard error at the same time
//     no-meta        micromamba only: succeeds, leaving no conda-meta folder
//     hold-first     micromamba only: prints "holding" and, before it touches the prefix, waits while the file that
//                    ORBIQUILL_STANDIN_HOLD names exists; then behaves well
//     remove-cascade micromamba only: remove also removes the packages whose records depend on a removed one
//     remove-nothing micromamba only: remove reports success and removes nothing
//
// micromamba: create, install and remove (with -p, -y, --override-channels, -c) and list --json -p. Each package that
// one call links is recorded with its files and depends on those linked before it (python first). create also takes
// -f <file>, an environment file as our writer emits it: its channels must be conda-forge or defaults and it may hold
// no pip block (else status 1); each dependency is installed with its line as the record's requested_spec, and a
// "standin-<mode>" dependency selects a mode. The file's text goes into the call's log record as "file".
// python: --version; -m pip install (each spec, "name" or "name==version", looked up as <--index-url>/<name>/, a simple
// index page, and installed as the last wheel listed there of that version, failing as pip does when there is none) and
// -m pip uninstall -y; -c with one of the two torch probes, which answers from the installed torch: a version with
// "+cu" is a CUDA build, whose runtime works only when ORBIQUILL_STANDIN_CUDA is "available".
// micromamba search prints the file that ORBIQUILL_STANDIN_SEARCH_ANSWER names, unchanged, or else one record for the
// term in lower case. It never reads standard input.
//
// gcloud keeps its state in CLOUDSDK_CONFIG, as the real one does. `auth application-default login` prints the link
//     "https://accounts.google.com/o/oauth2/auth?x=1", on standard error and waits for the file "standin-approval"
// there: its text becomes the ADC file ("application_default_credentials.json"), or "exit <n>" ends it with that
// status, or an empty text ends it well without credentials. `auth application-default print-access-token` succeeds
// when the ADC file holds a refresh token; `config get-value account` prints "standin-account", `auth list` prints
// "standin-accounts.json" (else []); `auth revoke --all` removes both. Its own modes:
//
//     login-no-link   the sign-in prints an error and no link, status 1
//     login-silent    the sign-in prints nothing and never ends
//     login-bad-utf8  a line that is not UTF-8 comes before the link
//     login-flood     more lines than a pipe holds follow the link
//     revoke-fail     `auth revoke` fails with a message, status 1
//
// python, mode ignore-sigterm: prints "ignoring SIGTERM" and waits, ignoring SIGTERM, until it is killed.
//
// x-terminal-emulator, gnome-terminal, konsole, xfce4-terminal and xterm: log their call with the whole environment
// and exit 0.
//
// x-www-browser, the browser that a test registers as the desktop's handler of web links: logs its call and exits 0.
//
// nvidia-smi prints ORBIQUILL_STANDIN_NVIDIA_SMI_OUTPUT as it stands and exits with ORBIQUILL_STANDIN_NVIDIA_SMI_EXIT
// (0 when unset).
#pragma once

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace standin {

namespace fs = std::filesystem;

struct Call {
    std::string tool;
    std::vector<std::string> args;
    std::string mode;  // empty for good behaviour

    // Throws Exit, or never returns, when the mode says so. A tool calls this where it is to go wrong.
    void misbehave() const;
};

// Ends the program with this status, after unwinding.
struct Exit {
    int status;
};

// Prints "<tool>: <message>" to standard error and throws Exit.
[[noreturn]] void die(const Call& call, const std::string& message);

// Empty when it is not set.
std::string variable(const std::string& name);

// Prints one line to standard output at once.
void say(const std::string& line);

void put_file(const fs::path& path, const std::string& content);

// The body of a 200 answer to GET of an http:// address; none for another status.
std::optional<std::string> http_get(const Call& call, const std::string& url);

void run_micromamba(Call call);
void run_python(Call call);
void run_gcloud(Call call);
void run_nvidia_smi(Call call);

}  // namespace standin

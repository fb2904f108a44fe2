/*
 * Imitates the gcloud commands for login, tokens and accounts, with files in the configuration
 * folder as its state. A test steers it by placing files there: an approval that ends a waiting
 * login, and the account files that the queries read back and a revocation deletes. The
 * credentials written by a login are what the token command later looks for. Answers go to
 * standard output and messages to standard error.
 */
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "standin.h"

namespace standin {
namespace {

using Args = std::vector<std::string>;

const char* const kLink = "https://accounts.google.com/o/oauth2/auth?x=1";

// An unset variable gives an empty path, and the files are then looked up in the working
// directory.
fs::path config_dir() {
    return variable("CLOUDSDK_CONFIG");
}

// A file that cannot be opened reads as empty.
std::string content_of(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

void complain(const std::string& line) {
    std::cerr << line << '\n' << std::flush;
}

void version(const Call& call) {
    say("Google Cloud SDK 500.0.0");
    // The real launcher hands over to this interpreter, so it only works when the interpreter does.
    const auto python = variable("CLOUDSDK_PYTHON");
    if (python.empty()) return;
    // On success this replaces the process and does not return, so the next line is reached only
    // on failure. The version line has to be flushed before, as buffered output would be lost.
    execl(python.c_str(), python.c_str(), "--version", nullptr);
    die(call, "cannot run " + python);
}

// Prints the link on standard error, then waits for the test's approval file.
void login(const Call& call) {
    if (call.mode == "login-no-link") {
        complain("ERROR: (gcloud.auth.application-default.login) could not reach the browser");
        throw Exit{1};
    }
    if (call.mode == "login-silent") {
        while (true) pause();
    }
    complain("Your browser has been opened to visit:");
    // These bytes are not valid UTF-8 and come before the link, so a reader has to get past them
    // to find it.
    if (call.mode == "login-bad-utf8") complain("\xff\xfe not UTF-8 \xc3");
    complain("");
    complain(std::string("    \"") + kLink + "\",");
    if (call.mode == "login-flood") {
        // About 1.9 MB in all, far more than a pipe holds by default on Linux, so the login gets
        // stuck here unless the reader keeps draining after it has the link.
        for (int i = 0; i < 40'000; ++i)
            complain("flood line " + std::to_string(i) + " after the link, to fill a pipe");
    }

    const auto approval = config_dir() / "standin-approval";
    while (!fs::exists(approval)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto answer = content_of(approval);
    // Removed so that the next login waits for an approval of its own.
    fs::remove(approval);
    // The content decides the outcome: "exit 3" ends with status 3, an empty file reports success
    // without writing credentials, and other text becomes the credentials file.
    if (answer.starts_with("exit ")) throw Exit{std::stoi(answer.substr(5))};
    if (!answer.empty()) put_file(config_dir() / "application_default_credentials.json", answer);
    complain("Credentials saved to file: [" + (config_dir() / "application_default_credentials.json").string() + "]");
}

void print_access_token() {
    const auto adc = config_dir() / "application_default_credentials.json";
    if (!fs::is_regular_file(adc) || content_of(adc).find("refresh_token") == std::string::npos) {
        complain(
            "ERROR: (gcloud.auth.application-default.print-access-token) Your default credentials were not found.");
        throw Exit{1};
    }
    say("ya29.standinPrintedAccessToken0123456789");
}

void config_get_account() {
    const auto account = config_dir() / "standin-account";
    if (fs::exists(account)) {
        say(content_of(account));
    } else {
        // Standard output stays empty and the status is still 0.
        complain("(unset)");
    }
}

void auth_list() {
    const auto accounts = config_dir() / "standin-accounts.json";
    say(fs::exists(accounts) ? content_of(accounts) : "[]");
}

void auth_revoke(const Call& call) {
    if (call.mode == "revoke-fail") {
        complain("ERROR: (gcloud.auth.revoke) No credentials available to revoke.");
        throw Exit{1};
    }
    fs::remove(config_dir() / "standin-account");
    fs::remove(config_dir() / "standin-accounts.json");
    complain("Revoked credentials:");
}

}  // namespace

void run_gcloud(Call call) {
    // Comes before the dispatch, so the general failure modes work for each command. The arguments
    // are then compared whole, order included.
    call.misbehave();
    const auto& args = call.args;
    if (args == Args{"--version"}) return version(call);
    if (args == Args{"auth", "application-default", "login"}) return login(call);
    if (args == Args{"auth", "application-default", "print-access-token", "--quiet"}) return print_access_token();
    if (args == Args{"config", "get-value", "account", "--quiet"}) return config_get_account();
    if (args == Args{"auth", "list", "--format=json", "--quiet"}) return auth_list();
    if (args == Args{"auth", "revoke", "--all", "--quiet"}) return auth_revoke(call);
    die(call, "unsupported arguments");
}

}  // namespace standin

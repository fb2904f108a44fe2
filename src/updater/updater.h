// The shell's updater: finds an offer in the update manifest, then downloads, checks and installs it. Offers are
// kept under resource ids until they are released. The window, the browser-test bridge and orbiquill-headless serve
//     plugin:updater|check                  → null, or {rid, version, date, body, currentVersion, rawJson}
//     plugin:updater|download_and_install   {rid}; progress as the event "updater://progress"
//                                           {rid, event: "Started" {contentLength} | "Progress" {chunkLength} |
//                                           "Finished"}
//     plugin:resources|close                {rid}
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>

#include "app.h"
#include "commands/call.h"
#include "updater/config.h"
#include "util/files.h"

namespace orbiquill::updater {

inline constexpr std::string_view kProgressEvent = "updater://progress";

struct Offer {
    std::string version;
    std::string date;
    std::string body;
    Json raw;
    std::string url;
    std::string signature;  // Base64 of the signature file
};

struct Progress {
    std::function<void(std::string_view event, Json data)> report;
};

class Updater {
public:
    using SourceReader = std::function<Result<UpdateSource>()>;

    // `program` is the running program, as read at start.
    explicit Updater(SourceReader source = configured_update_source, fs::path program = {});

    // One request to the endpoint. Null when nothing newer than this version is offered.
    [[nodiscard]] Result<Json> check();
    // Refuses a copy that must not be changed before anything is downloaded.
    [[nodiscard]] Result<> download_and_install(std::uint64_t rid, const Progress& progress, std::stop_token stop);
    // False when no offer has the id.
    bool release(std::uint64_t rid);

private:
    SourceReader source_;
    fs::path program_;
    std::mutex mutex_;
    std::map<std::uint64_t, Offer> offers_;
    std::uint64_t next_rid_ = 1;
};

// Serves the calls above from the application's Updater; false, with the responder untouched, for any other name.
bool serve_updater_call(App& app, const Call& call);

}  // namespace orbiquill::updater

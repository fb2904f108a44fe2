/*
 * Writes what the application asks of the desktop as JSON lines and reports success, so that a
 * test can read the requests in order. The overrides only build a line and leave the writing to
 * record.
 */
#include "programs/browser_bridge/recording_desktop.h"

#include <nlohmann/json.hpp>

#include "util/files.h"

namespace orbiquill::test {

platform::Outcome<> RecordingDesktop::record(const Json& line) {
    // Text and line break go out in one call, which locks the stream, so lines from several
    // threads do not mix.
    std::fputs((json::to_compact(line) + '\n').c_str(), output_);
    std::fflush(output_);
    return {};
}

platform::Outcome<> RecordingDesktop::show(const std::string& title, const std::string& body) {
    return record({{"action", "notify"}, {"title", title}, {"body", body}});
}

platform::Outcome<> RecordingDesktop::open_url(const std::string& url) {
    return record({{"action", "open_url"}, {"url", url}});
}

platform::Outcome<> RecordingDesktop::open_path(const fs::path& path) {
    return record({{"action", "open_path"}, {"path", display(path)}});
}

platform::Outcome<> RecordingDesktop::reveal(const fs::path& path) {
    return record({{"action", "reveal"}, {"path", display(path)}});
}

}  // namespace orbiquill::test

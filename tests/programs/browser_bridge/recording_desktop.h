// The desktop of a browser test: nothing happens on it, and what would have is printed as a JSON line.
#pragma once

#include <cstdio>

#include "json/json.h"
#include "platform/desktop.h"
#include "shell/window.h"

namespace orbiquill::test {

class RecordingDesktop final : public platform::Notifier, public platform::Opener {
public:
    explicit RecordingDesktop(std::FILE* output) : output_(output) {}

    static shell::Monitor monitor() { return {"browser", {0, 0, 1920, 1080}, 1}; }

    // From any thread.
    platform::Outcome<> record(const Json& line);

    platform::Outcome<> show(const std::string& title, const std::string& body) override;
    platform::Outcome<> open_url(const std::string& url) override;
    platform::Outcome<> open_path(const std::filesystem::path& path) override;
    platform::Outcome<> reveal(const std::filesystem::path& path) override;

private:
    std::FILE* output_;
};

}  // namespace orbiquill::test

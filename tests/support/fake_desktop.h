// Recording stand-ins for the desktop session. With `failure` set, every operation fails with that text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace orbiquill::test {

// Shared base of the fakes: each operation becomes one line of text, so a test compares plain
// strings in call order.
struct CallRecorder {
    platform::Outcome<> record(std::string call) {
        // A failing call returns before the push, so `calls` holds successes only.
        if (failure) return tl::unexpected(*failure);
        calls.push_back(std::move(call));
        return {};
    }

    std::vector<std::string> calls;
    // Read on each call, so a test can set or clear it midway.
    std::optional<std::string> failure;
};

struct FakeNotifier final : platform::Notifier, CallRecorder {
    platform::Outcome<> show(const std::string& title, const std::string& body) override {
        // A title "Done" with the body "3 files" is recorded as "Done|3 files".
        return record(title + "|" + body);
    }
};

struct FakeOpener final : platform::Opener, CallRecorder {
    platform::Outcome<> open_url(const std::string& url) override { return record("open_url " + url); }
    platform::Outcome<> open_path(const std::filesystem::path& path) override {
        return record("open_path " + path.string());
    }
    platform::Outcome<> reveal(const std::filesystem::path& path) override { return record("reveal " + path.string()); }
};

}  // namespace orbiquill::test

// A host whose windows only record what is done to them, on a loop that the test turns.
#pragma once

#include "command_table.h"
#include "shell/host.h"

namespace orbiquill::test {

// Tests decide when queued work runs: dispatching only stores it, and quit merely notes the ending
// for a test to read.
struct ManualLoop final : shell::EventLoop {
    void dispatch_to_main(std::function<void()> work, std::chrono::milliseconds delay) override {
        const std::lock_guard lock(mutex);
        // The map sorts by delay and keeps the order of arrival among equal delays, so turn can
        // simply walk it. The delay is never waited for.
        queue.emplace(delay, std::move(work));
    }
    void quit(shell::Ending how) override { ending = how; }

    // Runs all that is waiting, the delayed work last.
    void turn() {
        std::unique_lock lock(mutex);
        // The queue is emptied and the lock released before the work runs, because work that
        // dispatches more work would otherwise block on this mutex. What it adds waits for the
        // next turn.
        const auto due = std::exchange(queue, {});
        lock.unlock();
        for (const auto& entry : due) entry.second();
    }

    std::mutex mutex;
    std::multimap<std::chrono::milliseconds, std::function<void()>> queue;
    std::optional<shell::Ending> ending;
};

struct FakeWindow final : shell::Window {
    explicit FakeWindow(shell::WindowConfig made_from) : config(std::move(made_from)) {}

    void minimize() override { last_action = "minimize"; }
    void unminimize() override { last_action = "unminimize"; }
    void toggle_maximize() override { last_action = "toggle_maximize"; }
    // Derived from the last recorded action, so a later show or hide makes it false again.
    bool is_maximized() override { return last_action == "toggle_maximize"; }
    void show() override { last_action = "show"; }
    void hide() override { last_action = "hide"; }
    void set_focus() override { last_action = "set_focus"; }
    void set_title(const std::string& title) override { config.title = title; }
    void start_dragging() override { last_action = "start_dragging"; }
    std::optional<shell::Monitor> current_monitor() override { return shell::Monitor{"DP-1", {1, 2, 3840, 2160}, 2}; }

    shell::WindowConfig config;
    std::string last_action;
};

struct FakeHost final : shell::Host {
    FakeHost(App& app, const shell::Context& context, ManualLoop& loop) : Host(app, command_table(), context, loop) {}

    // The label must name an existing window, since the result of the lookup is dereferenced at
    // once.
    FakeWindow& window(const std::string& label) { return dynamic_cast<FakeWindow&>(*find_window(label)); }

    std::optional<shell::Monitor> primary_monitor() override { return std::nullopt; }
    std::unique_ptr<shell::Window> make_window(const shell::WindowConfig& config) override {
        return std::make_unique<FakeWindow>(config);
    }
};

}  // namespace orbiquill::test
